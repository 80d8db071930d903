// What the workspace shows: view, panels, dialogs.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export type View = 'editor' | 'graph' | 'canvas' | 'calendar' | 'jot'
export type LeftTab = 'notes' | 'jots' | 'tags' | 'docs' | 'git' | 'maven'
export type RightTab = 'outline' | 'ai' | 'backlinks' | 'props'
export type SearchMode = 'file' | 'content' | 'symbol' | 'class'

export const LEFT_WIDTH = { initial: 268, min: 220, max: 460 }
export const RIGHT_WIDTH = { initial: 300, min: 220, max: 520 }

export function clampWidth(width: number, bounds: { min: number; max: number }): number {
  return Math.min(bounds.max, Math.max(bounds.min, Math.round(width)))
}

export const useUiStore = defineStore('ui', () => {
  const view = ref<View>('editor')
  const leftVisible = ref(true)
  const leftTab = ref<LeftTab>('notes')
  const rightVisible = ref(true)
  const rightTab = ref<RightTab>('outline')
  const searchOpen = ref(false)
  const searchMode = ref<SearchMode>('file')
  const settingsOpen = ref(false)
  const newNoteOpen = ref(false)
  const newNoteFolder = ref<string | null>(null)
  const consoleVisible = ref(false)
  const pkgOpen = ref(false)
  const canvasPath = ref('')
  const graphPath = ref('')
  const leftWidth = ref(LEFT_WIDTH.initial)
  const rightWidth = ref(RIGHT_WIDTH.initial)
  /** Tag whose notes the tags panel lists. */
  const chosenTag = ref('')
  /** Path handed over by the operating system, waiting for the open-with choice. */
  const openWithPath = ref<string | null>(null)

  function showLeft(tab: LeftTab): void {
    leftTab.value = tab
    leftVisible.value = true
    if (view.value === 'graph' || view.value === 'calendar') view.value = 'editor'
  }

  /** Shows or hides the left panel; the ribbon's tab buttons only ever show it. */
  function toggleLeft(): void {
    leftVisible.value = !leftVisible.value
    if (leftVisible.value && (view.value === 'graph' || view.value === 'calendar')) view.value = 'editor'
  }

  function openSearch(mode: SearchMode): void {
    searchMode.value = mode
    searchOpen.value = true
  }

  function openNewNote(folder: string | null): void {
    newNoteFolder.value = folder
    newNoteOpen.value = true
  }

  function openCanvas(path: string): void {
    canvasPath.value = path
    view.value = 'canvas'
  }

  function openGraph(path: string): void {
    graphPath.value = path
    view.value = 'graph'
  }

  function setLeftWidth(px: number): void {
    leftWidth.value = clampWidth(px, LEFT_WIDTH)
  }

  function setRightWidth(px: number): void {
    rightWidth.value = clampWidth(px, RIGHT_WIDTH)
  }

  function reset(): void {
    view.value = 'editor'
    leftTab.value = 'notes'
    rightTab.value = 'outline'
    searchOpen.value = false
    settingsOpen.value = false
    newNoteOpen.value = false
    newNoteFolder.value = null
    consoleVisible.value = false
    pkgOpen.value = false
    canvasPath.value = ''
    graphPath.value = ''
    chosenTag.value = ''
  }

  return {
    view, leftVisible, leftTab, rightVisible, rightTab, searchOpen, searchMode, settingsOpen,
    newNoteOpen, newNoteFolder, consoleVisible, pkgOpen, canvasPath, graphPath, leftWidth,
    rightWidth, openWithPath, chosenTag, showLeft, toggleLeft, openSearch, openNewNote, openCanvas, openGraph,
    setLeftWidth, setRightWidth, reset,
  }
})
