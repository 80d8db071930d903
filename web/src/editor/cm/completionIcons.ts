// The icon in front of each completion option, drawn from the page's own SVG
// icon set by the option's type.
import type { Completion } from '@codemirror/autocomplete'
import { FileText, Hash } from 'lucide-vue-next'
import { h, render } from 'vue'

const ICONS = { note: FileText, tag: Hash } as const

export function completionIcon(completion: Completion): Node | null {
  const icon = ICONS[completion.type as keyof typeof ICONS]
  if (!icon) return null
  const span = document.createElement('span')
  span.className = 'odx-completion-icon'
  span.setAttribute('aria-hidden', 'true')
  render(h(icon, { size: 14, 'stroke-width': 2 }), span)
  return span
}
