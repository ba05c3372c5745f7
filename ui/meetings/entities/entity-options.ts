// What the entity picker offers for the typed text: "none" first, the matching entities, and the
// creation of a new person when the text names no entity yet. Names are compared folded.
import type { Entity } from '../../base/api/records';

export const MAX_LISTED_ENTITIES = 40;

/** A name as the picker compares it: trimmed, inner white space as one space, lower case. */
export function foldName(name: string): string {
  return name.trim().replace(/\s+/g, ' ').toLocaleLowerCase('he');
}

export type EntityOption = { kind: 'none' } | { kind: 'entity'; entity: Entity } | { kind: 'create'; name: string };

export function entityPickerOptions(entities: readonly Entity[], typed: string, value: string): EntityOption[] {
  const selected = entities.find((entity) => entity.id === value);
  const folded = foldName(typed);
  // While the input shows the selection itself, every entity is listed.
  const query = selected && foldName(selected.name) === folded ? '' : folded;
  const matches = entities.filter((entity) => foldName(entity.name).includes(query)).slice(0, MAX_LISTED_ENTITIES);
  const named = entities.some((entity) => foldName(entity.name) === folded);
  return [
    { kind: 'none' },
    ...matches.map((entity) => ({ kind: 'entity' as const, entity })),
    ...(folded !== '' && !named ? [{ kind: 'create' as const, name: typed.trim() }] : []),
  ];
}

/** The entity whose folded name is the folded text, if any. */
export function entityNamed(entities: readonly Entity[], name: string): Entity | undefined {
  const folded = foldName(name);
  return entities.find((entity) => foldName(entity.name) === folded);
}
