// The open graph file: loading, saving a moment after the last change (and
// at once when the view is left), and reloading when it changes on disk
// unless a save of ours is still to come.
import { emptyGraph, parseGraphFile, serializeGraph, type GraphDoc } from './graphFile'

export interface GraphIo {
  read(path: string): Promise<string>
  write(path: string, text: string): Promise<void>
}

export const SAVE_DELAY_MS = 400

export class GraphFileSession {
  path = ''
  doc: GraphDoc = emptyGraph()
  /** Called with the error text of a failed save. */
  onSaveError: (message: string) => void = () => {}
  private timer: ReturnType<typeof setTimeout> | null = null
  private writing: Promise<void> | null = null

  constructor(
    private readonly io: GraphIo,
    private readonly delayMs = SAVE_DELAY_MS,
  ) {}

  /** A save is waiting or under way. */
  get pending(): boolean {
    return this.timer !== null || this.writing !== null
  }

  /**
   * Opens `path` (after saving the previous graph's last change); false when
   * it is unreadable or not a graph, which leaves an empty graph.
   */
  async open(path: string): Promise<boolean> {
    await this.flush()
    this.path = path
    return this.reload()
  }

  async reload(): Promise<boolean> {
    const path = this.path
    let doc: GraphDoc | null = null
    try {
      doc = parseGraphFile(await this.io.read(path))
    } catch {
      doc = null
    }
    if (path !== this.path) return true
    this.doc = doc ?? emptyGraph()
    return doc !== null
  }

  /** Closes without a file (the automatic graph), saving first. */
  async close(): Promise<void> {
    await this.flush()
    this.path = ''
    this.doc = emptyGraph()
  }

  /** Marks a change; the save follows once changes stop for the delay. */
  changed(): void {
    if (!this.path) return
    if (this.timer) clearTimeout(this.timer)
    this.timer = setTimeout(() => {
      this.timer = null
      void this.save()
    }, this.delayMs)
  }

  /** Writes a waiting change now; waits for a write under way. */
  async flush(): Promise<void> {
    if (this.timer) {
      clearTimeout(this.timer)
      this.timer = null
      await this.save()
    } else if (this.writing) {
      await this.writing
    }
  }

  /**
   * The file changed on disk: reloads it unless a save of ours is pending
   * (that save is newer). Says whether it reloaded.
   */
  async externalChange(path: string): Promise<boolean> {
    if (path !== this.path || this.pending) return false
    await this.reload()
    return true
  }

  private async save(): Promise<void> {
    if (this.writing) await this.writing
    const path = this.path
    const text = serializeGraph(this.doc)
    const write = this.io
      .write(path, text)
      .catch((err: unknown) => this.onSaveError(String(err instanceof Error ? err.message : err)))
      .finally(() => {
        if (this.writing === write) this.writing = null
      })
    this.writing = write
    await write
  }
}
