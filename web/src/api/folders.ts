// Serve mode only: the folders inside an absolute folder of the machine that
// runs `ondrix serve`, for the page's own folder browser.

export interface FolderListing {
  /** The folder listed, absolute. */
  path: string
  /** Names of its sub-folders, sorted. */
  folders: string[]
}

/** Lists `path` (the home folder when empty); rejects with a message text. */
export async function listFolders(path: string): Promise<FolderListing> {
  let response: Response
  try {
    response = await fetch(`/folders?path=${encodeURIComponent(path)}`, { credentials: 'same-origin' })
  } catch (error) {
    throw error instanceof Error ? error.message : String(error)
  }
  let body: { ok?: boolean; result?: FolderListing; error?: string }
  try {
    body = await response.json()
  } catch {
    throw `HTTP ${response.status}`
  }
  if (!body?.ok || !body.result) throw String(body?.error ?? `HTTP ${response.status}`)
  return body.result
}

/** Splits a typed path into the folder to list and the name prefix being typed. */
export function splitTyped(typed: string): { folder: string; prefix: string } {
  const i = Math.max(typed.lastIndexOf('/'), typed.lastIndexOf('\\'))
  if (i < 0) return { folder: '', prefix: typed }
  return { folder: typed.slice(0, i + 1), prefix: typed.slice(i + 1) }
}
