// Shared by the page benchmarks: an isolated home for the back end and a
// serve-mode server started on a free port.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import readline from 'node:readline'

/** The environment with HOME and the XDG folders inside `tmp`. */
export function isolatedEnv(tmp) {
  const env = { ...process.env }
  for (const [name, sub] of [['HOME', 'home'], ['XDG_CONFIG_HOME', 'config'], ['XDG_DATA_HOME', 'data'], ['XDG_CACHE_HOME', 'cache']]) {
    env[name] = path.join(tmp, sub)
    fs.mkdirSync(env[name], { recursive: true })
  }
  return env
}

/** Starts `bin serve` with `args`; resolves with the process and its token address. */
export function startServer(bin, args, env) {
  const server = spawn(bin, ['serve', '--port', '0', '--no-open', ...args], { env, stdio: ['ignore', 'pipe', 'inherit'] })
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: server.stdout })
    lines.once('line', (line) => {
      const m = /(http:\/\/\S+)/.exec(line)
      if (m) resolve({ server, url: m[1] })
      else reject(new Error(`unexpected line: ${line}`))
      lines.on('line', () => {})
    })
    server.once('exit', (code) => reject(new Error(`the server exited (${code})`)))
  })
}
