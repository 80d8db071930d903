// Serve mode: what a page start waits on first is asked for while the
// page's code loads; the HTTP transport takes the answers over
// (src/api/earlyAnswers.ts). The desktop window has its own channel.
if (/^https?:$/.test(location.protocol) && !(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ondrix)) {
  window.__odxEarly = {}
  for (const [cmd, body] of [
    ['get_settings', '{}'],
    ['get_pending_file', '{}'],
    ['get_vault_root', '{}'],
    ['list_dir', '{"path":null}'],
    ['get_note_list', '{}'],
  ]) {
    const response = fetch('/ipc/' + cmd, { method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' }, body })
    response.catch(() => {})
    window.__odxEarly[cmd] = { body, response }
  }
}
