// The page's floors and the imports they allow. The app composes the windows and may import
// anything; a feature imports the base and, of another feature, only what that feature offers at
// its entry (index.ts, and testing.ts for tests); the base imports no feature and not the app. No
// chain of imports may come back to the file it started from. Only imports between the page's own
// files count: packages and the service double's sources are outside the floors.

import { importStatements } from './import-statements';

/** The page's files by their path from the interface's root folder, with their source text. */
export type SourceTree = ReadonlyMap<string, string>;

export interface ImportEdge {
  from: string;
  to: string;
}

export interface ImportFault {
  kind: 'upward' | 'cross-feature' | 'cycle';
  /** The file that imports, or for a cycle the files along it. */
  files: string[];
  message: string;
}

const APP = 'app';
const BASE = 'base';
const RESOLVED_SUFFIXES = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

/** The page's own files a source imports, in any form (imports of types alone too: they bind the
 * two files as much as any other). */
function importSpecifiers(source: string): string[] {
  return importStatements(source)
    .map((statement) => statement.specifier)
    .filter((specifier) => /^\.{1,2}\//.test(specifier));
}

/** The path from the interface's root folder that a relative specifier of `fromFile` names. */
export function joinPath(fromFile: string, specifier: string): string {
  const parts = fromFile.split('/').slice(0, -1);
  for (const part of specifier.split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.' && part !== '') parts.push(part);
  }
  return parts.join('/');
}

/** The file of the tree that a relative specifier names, if any. */
export function resolveImport(tree: SourceTree, from: string, specifier: string): string | undefined {
  // A file that Node's module rules also read names its import with the emitted `.js`.
  const base = joinPath(from, specifier.replace(/\.js$/, ''));
  return RESOLVED_SUFFIXES.map((suffix) => base + suffix).find((path) => tree.has(path));
}

/** The page's files each file imports; specifiers that name no file of the tree are left out. */
export function importEdges(tree: SourceTree): ImportEdge[] {
  const edges: ImportEdge[] = [];
  for (const [from, source] of tree) {
    for (const specifier of importSpecifiers(source)) {
      const to = resolveImport(tree, from, specifier);
      if (to !== undefined) edges.push({ from, to });
    }
  }
  return edges;
}

const topFolder = (path: string) => path.split('/')[0] as string;

/** 0 for the base, 1 for a feature, 2 for the app. */
function floorOf(path: string): number {
  const top = topFolder(path);
  return top === BASE ? 0 : top === APP ? 2 : 1;
}

const FLOOR_NAMES = ['the base', 'a feature', 'the app'];

function isEntry(path: string): boolean {
  return path === `${topFolder(path)}/index.ts`;
}

function isTestEntry(path: string): boolean {
  return path === `${topFolder(path)}/testing.ts`;
}

function isTestCode(path: string): boolean {
  return /\.test\.tsx?$/.test(path) || path.includes('/testing/') || isTestEntry(path);
}

function layerFault({ from, to }: ImportEdge): ImportFault | null {
  const fromFloor = floorOf(from);
  const toFloor = floorOf(to);
  if (toFloor > fromFloor) {
    return { kind: 'upward', files: [from], message: `${from} imports ${to}: ${FLOOR_NAMES[fromFloor]} may not import ${FLOOR_NAMES[toFloor]}` };
  }
  if (fromFloor !== 1 || toFloor !== 1 || topFolder(from) === topFolder(to)) return null;
  if (isEntry(to) || (isTestEntry(to) && isTestCode(from))) return null;
  return {
    kind: 'cross-feature',
    files: [from],
    message: `${from} imports ${to}: another feature is reached only through its entry (${topFolder(to)}/index.ts)`,
  };
}

/** Every set of files that import each other round, by Tarjan's strongly connected components. */
function importCycles(edges: ImportEdge[]): string[][] {
  const next = new Map<string, string[]>();
  for (const { from, to } of edges) next.set(from, [...(next.get(from) ?? []), to]);
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const cycles: string[][] = [];
  const visit = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file) as number);
    stack.push(file);
    onStack.add(file);
    for (const to of next.get(file) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(file, Math.min(low.get(file) as number, low.get(to) as number));
      } else if (onStack.has(to)) {
        low.set(file, Math.min(low.get(file) as number, index.get(to) as number));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const component: string[] = [];
    let member: string;
    do {
      member = stack.pop() as string;
      onStack.delete(member);
      component.push(member);
    } while (member !== file);
    if (component.length > 1 || (next.get(file) ?? []).includes(file)) cycles.push(component.sort());
  };
  for (const file of next.keys()) if (!index.has(file)) visit(file);
  return cycles;
}

export function importFaults(tree: SourceTree): ImportFault[] {
  const edges = importEdges(tree);
  const faults = edges.map(layerFault).filter((fault): fault is ImportFault => fault !== null);
  for (const files of importCycles(edges)) {
    faults.push({ kind: 'cycle', files, message: `these files import each other round: ${files.join(', ')}` });
  }
  return faults;
}
