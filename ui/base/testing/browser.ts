// Browser tests: the page built for real, served from loopback the way the shell's page service
// answers (an unknown path gets index.html), and driven in Debian's headless Chromium. The page is
// built once for the whole run (page-build.setup.ts) with stand-ins for the service's addresses and
// key, which each served copy replaces with those of the service its tests talk to.
import { mkdir, readFile, mkdtemp, rm, stat } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { type BrowserContext, chromium, type Page } from 'playwright-core';
import { build, loadEnv } from 'vite';
import { inject } from 'vitest';

const uiRoot = resolve(import.meta.dirname, '../..');
const CHROMIUM = process.env.MERVALO_CHROMIUM ?? '/usr/bin/chromium';

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

export interface ServedPage {
  url: string;
  context: BrowserContext;
  /**
   * Serves the bytes from the page's own origin, in ranges as a media element asks, under a path of
   * their own; answers their URL.
   */
  offer(body: Buffer, contentType: string): string;
  close(): Promise<void>;
}

/** The build settings that name the service a page talks to. */
export interface PageService {
  API_BASE_URL: string;
  SUPABASE_URL: string;
  SUPABASE_ANON_KEY: string;
}

const STAND_INS: PageService = {
  API_BASE_URL: 'http://api.page-under-test.invalid',
  SUPABASE_URL: 'http://auth.page-under-test.invalid',
  SUPABASE_ANON_KEY: 'anon-key-of-the-page-under-test',
};

declare module 'vitest' {
  export interface ProvidedContext {
    /** The folder of the page built for this run. */
    builtPage: string;
  }
}

/** Builds the page with the stand-ins for its service, once for a run. */
export async function buildPage(outDir: string): Promise<void> {
  const before = { ...process.env };
  Object.assign(process.env, STAND_INS);
  try {
    await build({
      root: uiRoot,
      logLevel: 'error',
      build: {
        outDir,
        emptyOutDir: true,
        rollupOptions: {
          input: { index: join(uiRoot, 'index.html'), gallery: join(uiRoot, 'base/testing/kit-gallery.html') },
        },
      },
    });
  } finally {
    process.env = before;
  }
}

/** The service of the settings the page would be built with here (.env, then the environment). */
function configuredService(): PageService {
  const env = { ...loadEnv('production', uiRoot, ''), ...process.env };
  return { API_BASE_URL: env.API_BASE_URL ?? '', SUPABASE_URL: env.SUPABASE_URL ?? '', SUPABASE_ANON_KEY: env.SUPABASE_ANON_KEY ?? '' };
}

/** The built file as this service's page has it: its scripts and HTML name the service itself. */
async function servedFile(file: string, service: PageService): Promise<Buffer> {
  const content = await readFile(file);
  if (!['.js', '.html'].includes(extname(file))) return content;
  let text = content.toString('utf8');
  for (const [name, standIn] of Object.entries(STAND_INS)) text = text.replaceAll(standIn, service[name as keyof PageService]);
  return Buffer.from(text, 'utf8');
}

interface Offered {
  body: Buffer;
  contentType: string;
}

/** Answers a GET of offered bytes: whole, or the one range asked for ("bytes=a-b", "bytes=a-"). */
function answerOffered(range: string | undefined, { body, contentType }: Offered): { status: number; headers: Record<string, string>; body: Buffer } {
  const headers = { 'content-type': contentType, 'accept-ranges': 'bytes' };
  const asked = range?.match(/^bytes=(\d+)-(\d*)$/);
  if (!asked) return { status: 200, headers, body };
  const first = Number(asked[1]);
  const last = Math.min(asked[2] ? Number(asked[2]) : body.length - 1, body.length - 1);
  if (first > last) return { status: 416, headers: { 'content-range': `bytes */${body.length}` }, body: Buffer.alloc(0) };
  return { status: 206, headers: { ...headers, 'content-range': `bytes ${first}-${last}/${body.length}` }, body: body.subarray(first, last + 1) };
}

function serve(root: string, service: PageService, offered: Map<string, Offered>): Promise<Server> {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    const bytes = offered.get(path);
    if (bytes) {
      const answer = answerOffered(request.headers.range, bytes);
      response.writeHead(answer.status, answer.headers);
      response.end(answer.body);
      return;
    }
    let file = join(root, path);
    try {
      if (!file.startsWith(root) || !(await stat(file)).isFile()) throw new Error('not a file');
    } catch {
      file = join(root, 'index.html');
    }
    response.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(await servedFile(file, service));
  });
  return new Promise((resolveServer) => server.listen(0, '127.0.0.1', () => resolveServer(server)));
}

/** Serves the run's page for the service (by default the configured one) and opens a fresh Chromium profile. */
export async function servePage(service: PageService = configuredService()): Promise<ServedPage> {
  const work = await mkdtemp(join(tmpdir(), 'mervalo-page-'));
  const offered = new Map<string, Offered>();
  const server = await serve(inject('builtPage'), service, offered);
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  const context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1100, height: 900 },
  });
  // Generous: the page waits on other builds and tests that share the machine.
  context.setDefaultTimeout(30_000);
  return {
    url: `http://127.0.0.1:${port}`,
    context,
    offer: (body, contentType) => {
      const path = `/offered/${offered.size + 1}`;
      offered.set(path, { body, contentType });
      return `http://127.0.0.1:${port}${path}`;
    },
    close: async () => {
      await context.close();
      await new Promise((done) => server.close(done));
      await rm(work, { recursive: true, force: true });
    },
  };
}

/** Where screenshots are kept for a person to look at. */
export const SCREENSHOT_DIR = join(uiRoot, 'test-screenshots');

/**
 * Resolves once the colours have eased into a new look: the page's transitions are over (asking for
 * them applies the new look's styles first; spinners run forever and are left out, and a transition
 * cut short by another counts as over).
 */
export async function colorsEased(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((eased) => eased instanceof CSSTransition)
        .map((eased) => eased.finished.catch(() => {})),
    ),
  );
}

/** Screenshots of the page as it stands, kept as `<name>-light.png` and `<name>-dark.png`. */
export async function shootBothThemes(page: Page, name: string): Promise<void> {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  for (const theme of ['light', 'dark'] as const) {
    await page.evaluate((shown) => document.documentElement.setAttribute('data-theme', shown), theme);
    await colorsEased(page);
    await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}
