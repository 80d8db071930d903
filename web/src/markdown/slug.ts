// Heading anchors: "odx-h-" + a slug of the heading text.
export function slugify(text: string): string {
  const slug = text
    .trim()
    .toLowerCase()
    .replace(/\s+/g, '-')
    .replace(/[^\p{L}\p{N}_-]/gu, '')
  return slug || 'h'
}

export function headingId(text: string): string {
  return 'odx-h-' + slugify(text)
}
