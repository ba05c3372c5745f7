import { describe, expect, it } from 'vitest';
import fixture from './strings.fixture.json';
import { uiStrings } from './ui-strings';

type Leaf = string | readonly string[];

function leaves(): Map<string, Leaf> {
  const found = new Map<string, Leaf>();
  const walk = (node: unknown, path: string[]) => {
    if (typeof node === 'string' || Array.isArray(node)) found.set(path.join('.'), node as Leaf);
    else for (const [key, child] of Object.entries(node as object)) walk(child, [...path, key]);
  };
  walk(uiStrings, []);
  return found;
}

const table = leaves();
const placeholders = (leaf: Leaf) =>
  [...new Set((Array.isArray(leaf) ? leaf : [leaf]).flatMap((text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1])))].sort();

const PLACEHOLDER_NAMES = new Set(
  'name count find replace duration max hours size time file version seconds total current platform stage where percent days n installed index done target source date minutes email column amount'.split(' '),
);

describe('the string table', () => {
  it('holds every listed key, in order, and besides them only Linux variants of listed keys', () => {
    const own = [...table.keys()].filter((key) => !key.endsWith('Linux'));
    expect(own).toEqual(fixture.keys);
    for (const key of [...table.keys()].filter((k) => k.endsWith('Linux'))) {
      const section = key.split('.')[0];
      expect(fixture.keys.some((listed) => listed.startsWith(`${section}.`))).toBe(true);
    }
  });

  it('has 37 sections and nests at most one level', () => {
    expect(Object.keys(uiStrings)).toHaveLength(37);
    for (const key of table.keys()) expect(key.split('.').length).toBeLessThanOrEqual(3);
  });

  it.each(Object.entries(fixture.texts))('%s reads as given', (key, text) => {
    expect(table.get(key)).toEqual(text);
  });

  it('keeps the lists and their lengths', () => {
    expect(Object.fromEntries([...table].filter(([key, v]) => Array.isArray(v) && !key.endsWith('Linux')).map(([k, v]) => [k, v.length]))).toEqual(fixture.lists);
  });

  it('breaks lines in the five multi-line texts only', () => {
    const multiline = [...table].filter(([, v]) => typeof v === 'string' && v.includes('\n')).map(([k]) => k);
    expect(multiline.sort()).toEqual(
      [...fixture.multiline, 'stats.installer.welcomeBody', 'stats.installer.finishBody', 'settings.summaryTemplate.placeholder'].sort(),
    );
  });

  it('uses only the known placeholder names', () => {
    for (const [key, leaf] of table) {
      for (const name of placeholders(leaf)) expect(PLACEHOLDER_NAMES.has(name!), `${key}: {${name}}`).toBe(true);
    }
  });

  it.each([...table].filter(([key]) => key.endsWith('Linux')))('%s says nothing of Windows or macOS', (_, leaf) => {
    for (const text of Array.isArray(leaf) ? leaf : [leaf]) expect(text).not.toMatch(/Windows|macOS|Mac|התחל/);
  });
});
