import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fake-shell';

// The debug console is offered only by builds that enable it.
vi.mock('../bridge/build-settings', async (original) => {
  const real = await original<typeof import('../bridge/build-settings')>();
  return { ...real, buildSettings: { ...real.buildSettings, DEBUG_TOOLS_ENABLED: 'true' } };
});

const { logDebug, redactUrl, setDebugConsoleEnabled, startDebugSessionIfEnabled, isDebugSessionActive, DEBUG_SWITCH_KEY } =
  await import('./debug-log');

const appended = (shell: FakeShell) =>
  shell.posted.filter((m) => m.cmd === 'append_debug_log').map((m) => m.args.message as string);

describe('redactUrl', () => {
  it.each([
    ['https://api.example.com/v1/meetings?token=abc', 'https://api.example.com/v1/meetings'],
    ['https://x.example/auth/callback#access_token=abc&refresh_token=def', 'https://x.example/auth/callback'],
    ['mervalo://auth?code=123', 'mervalo://auth'],
    ['https://api.example.com/health', 'https://api.example.com/health'],
  ])('%s', (url, logged) => {
    expect(redactUrl(url)).toBe(logged);
  });
});

describe('logDebug', () => {
  it.each([
    ['plain', undefined, '[mervalo] plain'],
    ['with text', 'detail', '[mervalo] with text detail'],
    ['with data', { state: 'ok' }, '[mervalo] with data {"state":"ok"}'],
  ])('%s', (message, data, line) => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    logDebug(message, data);
    expect(info).toHaveBeenCalledWith(line);
    info.mockRestore();
  });
});

describe('the debug session', () => {
  let shell: FakeShell;
  let pageFetch: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    shell = installFakeShell();
    shell.answer('open_debug_console', '/data/logs/mervalo-2026-12-16.log');
    pageFetch = vi.fn(async () => new Response('{}', { status: 201 }));
    window.fetch = pageFetch as unknown as typeof fetch;
    vi.spyOn(console, 'info').mockImplementation(() => {});
  });

  afterEach(async () => {
    await setDebugConsoleEnabled('dana@example.com', false);
    shell.uninstall();
    vi.restoreAllMocks();
  });

  it('starts only when the switch is exactly "true"', async () => {
    localStorage.setItem(DEBUG_SWITCH_KEY, 'TRUE');
    await startDebugSessionIfEnabled('dana@example.com');
    expect(isDebugSessionActive()).toBe(false);
    localStorage.setItem(DEBUG_SWITCH_KEY, 'true');
    await startDebugSessionIfEnabled('dana@example.com');
    expect(isDebugSessionActive()).toBe(true);
  });

  it('writes its header and the page requests without their queries', async () => {
    await setDebugConsoleEnabled('dana@example.com', true);
    await window.fetch('https://api.example.com/v1/meetings?access_token=secret#frag', { method: 'POST' });
    const lines = appended(shell);
    expect(lines[0]).toBe('debug session bootstrap for dana@example.com');
    expect(lines).toContain('log_file=/data/logs/mervalo-2026-12-16.log');
    expect(lines.some((line) => line.startsWith('http_transport='))).toBe(true);
    expect(lines).toContain('fetch → POST https://api.example.com/v1/meetings');
    expect(lines.find((line) => line.startsWith('fetch ←'))).toMatch(/^fetch ← POST https:\/\/api\.example\.com\/v1\/meetings status=201 \d+ms$/);
    expect(lines.join('\n')).not.toContain('secret');
  });

  it('logs a failed request and passes the failure on', async () => {
    await setDebugConsoleEnabled('dana@example.com', true);
    pageFetch.mockRejectedValueOnce(new TypeError('Load failed'));
    await expect(window.fetch(new Request('https://api.example.com/x?code=1'))).rejects.toThrow('Load failed');
    expect(appended(shell)).toContain('fetch ✕ GET https://api.example.com/x error=Load failed');
  });

  it('leaves the shell command channel out of the log', async () => {
    await setDebugConsoleEnabled('dana@example.com', true);
    const before = appended(shell).length;
    await window.fetch('http://ipc.localhost/append_debug_log');
    await window.fetch('ipc://localhost/x');
    expect(appended(shell).length).toBe(before);
  });

  it('puts the page fetch back and closes the console when switched off', async () => {
    await setDebugConsoleEnabled('dana@example.com', true);
    await setDebugConsoleEnabled('dana@example.com', false);
    expect(window.fetch).toBe(pageFetch);
    expect(shell.commands()).toContain('close_debug_console');
    expect(localStorage.getItem(DEBUG_SWITCH_KEY)).toBe('false');
  });

  it('logs a failure to open the console and keeps going', async () => {
    shell.fail('open_debug_console', 'storage_failure', null);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await setDebugConsoleEnabled('dana@example.com', true);
    expect(appended(shell)).toContain('debug_console_open_failed storage_failure');
    expect(isDebugSessionActive()).toBe(true);
  });
});
