// What a module brings with it when it loads: its static imports, followed through the page's own
// files, and the packages and style sheets they name. Dynamic imports load later, as chunks of their own, and imports
// of types load nothing.
import { joinPath, resolveImport, type SourceTree } from './import-rules';

// `import … from` and `export … from` (but for `import type` and `export type`), with the clause
// they import, and imports for their effect alone.
const FROM_PATTERN = /^[ \t]*(?:import|export)\b(?!\s+type\b)([^'"`;]*?)\bfrom\s*(['"])([^'"\n]+)\2/gm;
const EFFECT_PATTERN = /^[ \t]*import\s*(['"])([^'"\n]+)\1/gm;

/** A clause such as `{ type A, type B }` names types alone: the compiler drops the import. */
function typesOnly(clause: string): boolean {
  const names = /^\s*\{([^}]*)\}\s*$/.exec(clause)?.[1];
  if (names === undefined) return false;
  const items = names.split(',').map((item) => item.trim()).filter((item) => item !== '');
  return items.length > 0 && items.every((item) => /^type\s/.test(item));
}

/** The specifiers, relative or of packages, that a source loads with it. */
export function staticImports(source: string): string[] {
  const named = [...source.matchAll(FROM_PATTERN)].filter((match) => !typesOnly(match[1] as string)).map((match) => match[3] as string);
  const effects = [...source.matchAll(EFFECT_PATTERN)].map((match) => match[2] as string);
  return [...named, ...effects];
}

export interface LoadedModules {
  /** The page's files, the start included. */
  files: Set<string>;
  /** The package specifiers, as written (`react-dom/client`). */
  packages: Set<string>;
  /** The page's style sheets, by their path from the interface's root folder. */
  styles: Set<string>;
}

/** Everything that loading `start` loads at once. */
export function loadedWith(tree: SourceTree, start: string): LoadedModules {
  const loaded: LoadedModules = { files: new Set(), packages: new Set(), styles: new Set() };
  const visit = (file: string) => {
    if (loaded.files.has(file)) return;
    loaded.files.add(file);
    for (const specifier of staticImports(tree.get(file) ?? '')) {
      if (!specifier.startsWith('.')) {
        loaded.packages.add(specifier);
        continue;
      }
      if (specifier.endsWith('.css')) {
        loaded.styles.add(joinPath(file, specifier));
        continue;
      }
      const next = resolveImport(tree, file, specifier);
      if (next !== undefined) visit(next);
    }
  };
  visit(start);
  return loaded;
}
