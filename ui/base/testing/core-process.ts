// The real core for the page's tests: mervalo-cli reading its steps as they come, so that one
// recording lives across calls, on a fake microphone tone and a data folder of the test's own.
import { type ChildProcessWithoutNullStreams, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

// Set by scripts/run-tests.sh to the build it has just made.
export const coreCli = process.env.MERVALO_CLI;
// A recording left by an ended process is listed for recovery only if its chunks open with the
// key of the next: the test keyring keeps one key for both, an ephemeral key would not.
export const sharedKey = process.env.MERVALO_TEST_KEYRING === '1';

/** One core process that takes `invoke` steps on its input and answers each with one line. */
export class CoreProcess {
  private readonly core: ChildProcessWithoutNullStreams;
  private readonly waiting: Array<(answer: unknown) => void> = [];
  private stderr = '';

  /** `options` are mervalo-cli's own, such as "--picked=FILE". */
  constructor(dataDir: string, options: string[] = []) {
    const key = sharedKey ? [] : ['--ephemeral-key'];
    this.core = spawn(coreCli!, ['script', ...key, '--fake-audio', ...options, '-'], {
      env: { ...process.env, MERVALO_DATA_DIR: dataDir },
    });
    this.core.stderr.on('data', (chunk: Buffer) => (this.stderr += chunk.toString('utf8')));
    // Events are lines too ({"event":...}); an answer is the line that starts {"ok":.
    createInterface({ input: this.core.stdout }).on('line', (line) => {
      if (line.startsWith('{"ok":')) this.waiting.shift()?.(JSON.parse(line));
    });
  }

  /** The core's process id, for benchmarks that read its CPU time. */
  get pid(): number {
    return this.core.pid!;
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.core.stdin.write(`invoke ${cmd} ${JSON.stringify(args)}\n`);
    });
  }

  /** Ends the input; the core flushes a recording still running, as the application does at exit. */
  end(): Promise<void> {
    return new Promise((resolve, reject) => {
      this.core.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`mervalo-cli ended with ${code}: ${this.stderr}`))));
      this.core.stdin.end();
    });
  }
}

/** Routes the page's shell calls to the core, as the desktop shell's message handler does. */
export function attachPageTo(core: CoreProcess): void {
  Object.assign(globalThis, {
    __MERVALO_SHELL__: { label: 'main' },
    webkit: {
      messageHandlers: {
        mervalo: { postMessage: (message: { cmd: string; args: Record<string, unknown> }) => core.invoke(message.cmd, message.args) },
      },
    },
  });
}

/** Takes the page's shell away again. */
export function detachPage(): void {
  const page = globalThis as { __MERVALO_SHELL__?: unknown; webkit?: unknown };
  delete page.__MERVALO_SHELL__;
  delete page.webkit;
}
