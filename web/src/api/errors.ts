/** The text of a rejection, whatever was thrown (the back end rejects with a string). */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}
