// What a module brings with it when it loads: its static imports, followed through the page's own
// files, and the packages and style sheets they name. Dynamic imports load later, as chunks of their own, and imports
// of types load nothing.
import { joinPath, resolveImport, type SourceTree } from './import-rules';
import { importStatements } from './import-statements';

/** The specifiers, relative or of packages, that a source loads with it. */
function staticImports(source: string): string[] {
  return importStatements(source)
    .filter((statement) => statement.load === 'now')
    .map((statement) => statement.specifier);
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
