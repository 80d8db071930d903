/** Part of the back end's refusal to overwrite a file that changed on disk since it was read. */
export const CHANGED_ON_DISK = '文件已在磁盘上被修改'

export function isChangedOnDisk(error: unknown): boolean {
  return errorText(error).includes(CHANGED_ON_DISK)
}

/** The text of a rejection, whatever was thrown (the back end rejects with a string). */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}
