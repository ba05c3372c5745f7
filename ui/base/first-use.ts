// Values that cost something to build (schemas, formatters) and that most starts of a page never
// use: modules declare them at load and build them on their first use.

/** Builds the value on the first call and answers the same value on every later one. */
export function onFirstUse<T>(build: () => T): () => T {
  let built: { value: T } | undefined;
  return () => (built ??= { value: build() }).value;
}
