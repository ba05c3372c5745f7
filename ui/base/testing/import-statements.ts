// The imports and re-exports a source names, read from its text: the page's import rules and what a
// window loads both start from here.

/** When the module an import names is loaded: with the importing file, as a chunk later, or never
 * (an import of types alone, which the compiler drops). */
export type ImportLoad = 'now' | 'later' | 'types-only';

export interface ImportStatement {
  specifier: string;
  load: ImportLoad;
}

// `import … from` and `export … from` (the statement starts a line; its names may span several),
// with `type` after the keyword and the clause they import.
const FROM_PATTERN = /^[ \t]*(?:import|export)\b(\s+type\b)?([^'"`;]*?)\bfrom\s*(['"])([^'"\n]+)\3/gm;
const EFFECT_PATTERN = /^[ \t]*import\s*(['"])([^'"\n]+)\1/gm;
const DYNAMIC_PATTERN = /\bimport\(\s*(['"])([^'"\n]+)\1\s*\)/g;

/** A clause such as `{ type A, type B }` names types alone: the compiler drops the import. */
function namesTypesOnly(clause: string): boolean {
  const names = /^\s*\{([^}]*)\}\s*$/.exec(clause)?.[1];
  if (names === undefined) return false;
  const items = names.split(',').map((item) => item.trim()).filter((item) => item !== '');
  return items.length > 0 && items.every((item) => /^type\s/.test(item));
}

/** Every import of a source, relative or of packages: the `from` forms, then imports for their
 * effect alone, then dynamic ones. */
export function importStatements(source: string): ImportStatement[] {
  const named = [...source.matchAll(FROM_PATTERN)].map(([, typeKeyword, clause, , specifier]): ImportStatement => ({
    specifier: specifier as string,
    load: typeKeyword !== undefined || namesTypesOnly(clause as string) ? 'types-only' : 'now',
  }));
  const effects = [...source.matchAll(EFFECT_PATTERN)].map(([, , specifier]): ImportStatement => ({ specifier: specifier as string, load: 'now' }));
  const dynamic = [...source.matchAll(DYNAMIC_PATTERN)].map(([, , specifier]): ImportStatement => ({ specifier: specifier as string, load: 'later' }));
  return [...named, ...effects, ...dynamic];
}
