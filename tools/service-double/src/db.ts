// A small in-memory table store with the constraints the client relies on: defaults, unique keys
// (answered with Postgres' 23505), foreign keys, generated columns and row ownership.
import { randomUUID } from "node:crypto";

export type Row = Record<string, unknown>;
export type ColumnType = "uuid" | "text" | "int" | "numeric" | "bool" | "timestamptz" | "jsonb" | "uuid[]";

export interface ColumnDef {
  type: ColumnType;
  default?: (now: string) => unknown;
}

export interface UniqueDef {
  name: string;
  columns: string[];
  /** A partial index: only rows for which this holds take part. */
  where?: (row: Row) => boolean;
}

export interface ForeignKeyDef {
  column: string;
  table: string;
}

export interface TableDef {
  name: string;
  columns: Record<string, ColumnDef>;
  /** The column that names the owning user; rows are visible and writable only to that user. */
  owner: string;
  unique?: UniqueDef[];
  foreignKeys?: ForeignKeyDef[];
  generated?: Record<string, (row: Row) => unknown>;
  /** Columns a user may not change through the table interface (inserts may set them). */
  protected?: string[];
}

export type ChangeType = "INSERT" | "UPDATE" | "DELETE";

export interface Change {
  table: string;
  type: ChangeType;
  record: Row | null;
  old: Row | null;
  at: string;
}

/** A failure as Postgres or PostgREST would report it. */
export class DbError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details: string | null = null,
  ) {
    super(message);
  }
}

export class Database {
  private readonly m_tables = new Map<string, Row[]>();
  private readonly m_listeners = new Set<(change: Change) => void>();
  private m_lastStampMs = 0;

  constructor(
    readonly defs: Map<string, TableDef>,
    private readonly m_nowMs: () => number,
  ) {
    for (const name of defs.keys()) this.m_tables.set(name, []);
  }

  /**
   * The time of a write. Each write gets a later time than the one before, as separate transactions
   * do in the real database, so that "newest first" is well defined even while a test holds the clock.
   */
  private stamp(): string {
    this.m_lastStampMs = Math.max(this.m_nowMs(), this.m_lastStampMs + 1);
    return new Date(this.m_lastStampMs).toISOString();
  }

  def(table: string): TableDef {
    const def = this.defs.get(table);
    if (!def) {
      throw new DbError(404, "PGRST205", `Could not find the table 'public.${table}' in the schema cache`);
    }
    return def;
  }

  rows(table: string): Row[] {
    this.def(table);
    return this.m_tables.get(table) ?? [];
  }

  onChange(listener: (change: Change) => void): () => void {
    this.m_listeners.add(listener);
    return () => this.m_listeners.delete(listener);
  }

  clear(): void {
    for (const rows of this.m_tables.values()) rows.length = 0;
  }

  /** Every table's rows, as plain JSON. */
  snapshot(): Record<string, Row[]> {
    return Object.fromEntries(this.m_tables);
  }

  /**
   * Puts back the rows of a snapshot, without change events: nobody listens yet. Tables the schema
   * no longer has are left out, and columns it gained since start out empty.
   */
  restore(tables: Record<string, Row[]>): void {
    for (const [name, def] of this.defs) {
      const rows = this.m_tables.get(name)!;
      rows.length = 0;
      for (const saved of tables[name] ?? []) {
        rows.push(Object.fromEntries(Object.keys(def.columns).map((column) => [column, saved[column] ?? null])));
      }
    }
  }

  find(table: string, predicate: (row: Row) => boolean): Row | undefined {
    return this.rows(table).find(predicate);
  }

  byId(table: string, id: unknown): Row | undefined {
    return this.find(table, (row) => row.id === id);
  }

  insert(table: string, values: Row): Row {
    const def = this.def(table);
    this.checkColumns(def, values);
    const now = this.stamp();
    const row: Row = {};
    for (const [name, column] of Object.entries(def.columns)) {
      if (name in values) row[name] = normalise(column.type, values[name]);
      else row[name] = column.default ? column.default(now) : null;
    }
    this.applyGenerated(def, row);
    this.checkForeignKeys(def, row);
    this.checkUnique(def, row, undefined);
    this.rows(table).push(row);
    this.emit({ table, type: "INSERT", record: { ...row }, old: null, at: now });
    return row;
  }

  /** Changes one row in place and returns it; `values` must name existing columns. */
  update(table: string, row: Row, values: Row): Row {
    const def = this.def(table);
    this.checkColumns(def, values);
    const old = { ...row };
    const next: Row = { ...row };
    for (const [name, value] of Object.entries(values)) next[name] = normalise(def.columns[name]!.type, value);
    if ("updated_at" in def.columns && !("updated_at" in values)) next.updated_at = this.stamp();
    this.applyGenerated(def, next);
    this.checkForeignKeys(def, next);
    this.checkUnique(def, next, row);
    Object.assign(row, next);
    this.emit({ table, type: "UPDATE", record: { ...row }, old, at: String(next.updated_at ?? this.stamp()) });
    return row;
  }

  delete(table: string, row: Row): void {
    const rows = this.rows(table);
    const index = rows.indexOf(row);
    if (index < 0) return;
    rows.splice(index, 1);
    this.emit({ table, type: "DELETE", record: null, old: { ...row }, at: this.stamp() });
  }

  private emit(change: Change): void {
    for (const listener of this.m_listeners) listener(change);
  }

  private checkColumns(def: TableDef, values: Row): void {
    for (const name of Object.keys(values)) {
      if (!(name in def.columns)) {
        throw new DbError(400, "PGRST204", `Could not find the '${name}' column of '${def.name}' in the schema cache`);
      }
    }
  }

  private applyGenerated(def: TableDef, row: Row): void {
    for (const [name, compute] of Object.entries(def.generated ?? {})) row[name] = compute(row);
  }

  private checkForeignKeys(def: TableDef, row: Row): void {
    for (const key of def.foreignKeys ?? []) {
      const value = row[key.column];
      if (value === null || value === undefined) continue;
      if (!this.byId(key.table, value)) {
        throw new DbError(
          409,
          "23503",
          `insert or update on table "${def.name}" violates foreign key constraint "${def.name}_${key.column}_fkey"`,
          `Key (${key.column})=(${String(value)}) is not present in table "${key.table}".`,
        );
      }
    }
  }

  private checkUnique(def: TableDef, row: Row, self: Row | undefined): void {
    for (const unique of def.unique ?? []) {
      if (unique.where && !unique.where(row)) continue;
      const clash = this.rows(def.name).find(
        (other) =>
          other !== self &&
          (!unique.where || unique.where(other)) &&
          unique.columns.every((column) => other[column] !== null && uniqueValue(other[column]) === uniqueValue(row[column])),
      );
      if (clash) {
        const values = unique.columns.map((column) => String(row[column])).join(", ");
        throw new DbError(
          409,
          "23505",
          `duplicate key value violates unique constraint "${unique.name}"`,
          `Key (${unique.columns.join(", ")})=(${values}) already exists.`,
        );
      }
    }
  }
}

function uniqueValue(value: unknown): unknown {
  return typeof value === "string" ? value.toLowerCase() : value;
}

/** Brings a written value to the column's stored form, as Postgres would coerce it. */
function normalise(type: ColumnType, value: unknown): unknown {
  if (value === null || value === undefined) return null;
  switch (type) {
    case "int":
    case "numeric": {
      const number = typeof value === "number" ? value : Number(value);
      if (!Number.isFinite(number) || (type === "int" && !Number.isInteger(number))) {
        throw new DbError(400, "22P02", `invalid input syntax for type ${type === "int" ? "integer" : "numeric"}: "${String(value)}"`);
      }
      return number;
    }
    case "bool":
      if (typeof value === "boolean") return value;
      if (value === "true" || value === "false") return value === "true";
      throw new DbError(400, "22P02", `invalid input syntax for type boolean: "${String(value)}"`);
    case "timestamptz": {
      const time = new Date(String(value));
      if (Number.isNaN(time.getTime())) {
        throw new DbError(400, "22007", `invalid input syntax for type timestamp with time zone: "${String(value)}"`);
      }
      return time.toISOString();
    }
    case "uuid":
      if (typeof value !== "string" || !UUID_PATTERN.test(value)) {
        throw new DbError(400, "22P02", `invalid input syntax for type uuid: "${String(value)}"`);
      }
      return value.toLowerCase();
    case "uuid[]":
      if (!Array.isArray(value)) throw new DbError(400, "22P02", `malformed array literal: "${String(value)}"`);
      return [...value];
    case "text":
      return String(value);
    case "jsonb":
      return value;
  }
}

export const UUID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const newId = (): string => randomUUID();
