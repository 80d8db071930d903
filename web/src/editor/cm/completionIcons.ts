// The icon in front of each completion option, drawn from the page's own SVG
// icon set by the option's type.
import type { Completion } from '@codemirror/autocomplete'
import { Braces, FileText, Hash } from 'lucide-vue-next'
import { h, render } from 'vue'

const ICONS = { note: FileText, tag: Hash } as const

export function completionIcon(completion: Completion): Node | null {
  // Anything else is a code symbol (its type is the symbol's kind).
  const icon = completion.type ? (ICONS[completion.type as keyof typeof ICONS] ?? Braces) : null
  if (!icon) return null
  const span = document.createElement('span')
  span.className = 'odx-completion-icon'
  span.setAttribute('aria-hidden', 'true')
  render(h(icon, { size: 14, 'stroke-width': 2 }), span)
  return span
}
