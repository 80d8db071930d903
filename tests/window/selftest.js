// Injected into the window by window_test.cc through ONDRIX_WINDOW_SELFTEST;
// the test prepends `const SELFTEST = {vault, snapshot}`. Every finding goes
// to the test as a line on the window's stdout.
;(async () => {
  const say = (message) => window.webkit.messageHandlers.ondrixSelftest.postMessage(JSON.stringify(message))
  try {
    for (let i = 0; i < 400 && !window.__ondrix; i++) await new Promise((r) => setTimeout(r, 50))
    const bridge = window.__ondrix
    if (!bridge) return say({ print: { error: 'the page installed no native bridge' } })

    bridge.listen('os-open-file', async (path) => {
      say({ print: { event: 'os-open-file', payload: path } })
      await bridge.invoke('window_close', {})
    })

    // The page reopens its last vault at start-up; wait for that (opening it
    // here as well would race with it), and open it only if the page did not.
    let root = ''
    for (let i = 0; i < 100 && root !== SELFTEST.vault; i++) {
      root = await bridge.invoke('get_vault_root', {})
      if (root !== SELFTEST.vault) await new Promise((r) => setTimeout(r, 100))
    }
    if (root !== SELFTEST.vault) root = (await bridge.invoke('open_vault', { path: SELFTEST.vault })).root
    say({ print: { reply: 'get_vault_root', root } })
    try {
      await bridge.invoke('no_such_command', {})
    } catch (error) {
      say({ print: { rejected: error } })
    }
    const asset = await fetch('odxasset://vault/' + encodeURIComponent('img/a.PNG'))
    say({ print: { asset: asset.status, type: asset.headers.get('content-type'), size: (await asset.arrayBuffer()).byteLength } })
    const page = await fetch('index.html')
    say({ print: { page: page.status, csp: page.headers.get('content-security-policy') } })
    const outside = await fetch('odxasset://vault/' + encodeURIComponent('../secret.txt'))
    say({ print: { outside: outside.status } })
    await new Promise((r) => setTimeout(r, 500)) // let the page draw the opened vault
    say({ snapshot: SELFTEST.snapshot })

    // A native dialog left open blocks neither other commands nor closing the window.
    bridge.invoke('dialog_confirm', { title: null, message: 'Still open when the window closes' }).then(
      (answer) => say({ print: { confirm: answer } }),
      (error) => say({ print: { confirmError: error } }),
    )
    await bridge.invoke('get_settings', {})
    say({ print: { commandsWhileDialogOpen: true } })
  } catch (error) {
    say({ print: { error: String(error) } })
  }
})()
