// The page's own source files as the tests that check its imports read them.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import type { SourceTree } from './import-rules';

const UI_ROOT = resolve(import.meta.dirname, '../..');
const NOT_PAGE_SOURCES = new Set(['node_modules', 'dist', 'public']);

/**
 * Every TypeScript file of the page by its path from the interface's root folder; the build's own
 * configuration in the root folder is on no floor. A test that holds planted imports as text
 * leaves its own file out.
 */
export function pageSources(leftOut?: string): SourceTree {
  const tree = new Map<string, string>();
  const walk = (folder: string) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory() && !NOT_PAGE_SOURCES.has(entry.name)) walk(path);
      else if (entry.isFile() && /\.tsx?$/.test(entry.name) && folder !== UI_ROOT && path !== leftOut) {
        tree.set(relative(UI_ROOT, path), readFileSync(path, 'utf8'));
      }
    }
  };
  walk(UI_ROOT);
  return tree;
}
