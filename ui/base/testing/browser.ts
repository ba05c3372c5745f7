// Browser tests: the page built for real, served from loopback the way the shell's page service
// answers (an unknown path gets index.html), and driven in Debian's headless Chromium.
import { mkdir, readFile, mkdtemp, rm, stat } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { type BrowserContext, chromium, type Page } from 'playwright-core';
import { build } from 'vite';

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
  close(): Promise<void>;
}

async function buildPage(outDir: string): Promise<void> {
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
}

function serve(root: string): Promise<Server> {
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname));
    let file = join(root, path);
    try {
      if (!file.startsWith(root) || !(await stat(file)).isFile()) throw new Error('not a file');
    } catch {
      file = join(root, 'index.html');
    }
    response.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(await readFile(file));
  });
  return new Promise((resolveServer) => server.listen(0, '127.0.0.1', () => resolveServer(server)));
}

/** Builds the page, serves it and opens a fresh Chromium profile. */
export async function servePage(): Promise<ServedPage> {
  const work = await mkdtemp(join(tmpdir(), 'mervalo-page-'));
  const outDir = join(work, 'dist');
  await buildPage(outDir);
  const server = await serve(outDir);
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
  context.setDefaultTimeout(15_000);
  return {
    url: `http://127.0.0.1:${port}`,
    context,
    close: async () => {
      await context.close();
      await new Promise((done) => server.close(done));
      await rm(work, { recursive: true, force: true });
    },
  };
}

/** Where screenshots are kept for a person to look at. */
export const SCREENSHOT_DIR = join(uiRoot, 'test-screenshots');

/** Screenshots of the page as it stands, kept as `<name>-light.png` and `<name>-dark.png`. */
export async function shootBothThemes(page: Page, name: string): Promise<void> {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  for (const theme of ['light', 'dark'] as const) {
    await page.evaluate((shown) => document.documentElement.setAttribute('data-theme', shown), theme);
    // Colours ease from one look to the other; on a busy machine that can take longer than planned,
    // so the picture waits for the colour transitions themselves (spinners run forever and are left
    // out; a transition cut short by another counts as over).
    await page.waitForTimeout(300);
    await page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((eased) => eased instanceof CSSTransition)
          .map((eased) => eased.finished.catch(() => {})),
      ),
    );
    await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
}
