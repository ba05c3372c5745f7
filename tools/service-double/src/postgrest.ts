// The table interface in the dialect of PostgREST, as the back end's client library builds its queries:
// select lists with embedded relations, filters, order, ranges, exact counts, single-object answers,
// inserts, upserts, updates and deletes, each limited to the caller's own rows.
import { requireUser } from "./auth.js";
import { DbError, type Row, type TableDef } from "./db.js";
import { refuse } from "./errors.js";
import { HttpError, type Reply, type RequestContext, type Router } from "./http.js";
import type { DoubleState } from "./state.js";

type SelectItem =
  | { kind: "star" }
  | { kind: "column"; name: string; alias: string }
  | { kind: "embed"; alias: string; table: string; hint: string | undefined; inner: boolean; items: SelectItem[] };

type Predicate = (row: Row) => boolean;

const RESERVED = new Set(["select", "order", "limit", "offset", "on_conflict", "columns", "or", "and"]);
const OBJECT_MEDIA = "application/vnd.pgrst.object+json";

const restError = (status: number, code: string, message: string, details: string | null = null): HttpError =>
  new HttpError(status, { code, message, details, hint: null });

export function registerRest(router: Router, state: DoubleState): void {
  const handle = (operation: (ctx: RequestContext, query: TableQuery) => Reply) => (ctx: RequestContext) => {
    try {
      return operation(ctx, new TableQuery(state, ctx));
    } catch (error) {
      if (error instanceof DbError) throw restError(error.status, error.code, error.message, error.details);
      throw error;
    }
  };
  router.add("GET", "/rest/v1/:table", "rest", handle((_ctx, query) => query.read()));
  router.add("POST", "/rest/v1/:table", "rest", handle((ctx, query) => query.insert(ctx.json())));
  router.add("PATCH", "/rest/v1/:table", "rest", handle((ctx, query) => query.update(ctx.json())));
  router.add("DELETE", "/rest/v1/:table", "rest", handle((_ctx, query) => query.remove()));
}

class TableQuery {
  private readonly m_def: TableDef;
  private readonly m_userId: string | null;
  private readonly m_prefer: Map<string, string>;
  private readonly m_wantsObject: boolean;

  constructor(
    private readonly m_state: DoubleState,
    private readonly m_ctx: RequestContext,
  ) {
    this.m_def = m_state.db.def(m_ctx.params.table ?? "");
    const token = m_ctx.bearerToken();
    this.m_userId = token && token !== m_state.config.anonKey ? requireUser(m_state, m_ctx, "rest").id : null;
    this.m_prefer = new Map(
      (m_ctx.header("prefer") ?? "")
        .split(",")
        .map((part) => part.trim().split("="))
        .filter((pair): pair is [string, string] => pair.length === 2)
        .map(([key, value]) => [key.trim(), value.trim()]),
    );
    this.m_wantsObject = (m_ctx.header("accept") ?? "").includes(OBJECT_MEDIA);
  }

  read(): Reply {
    const rows = this.ordered(this.matching());
    const total = rows.length;
    const { offset, limit } = this.range();
    // A counted read that starts past the last row is refused, as the hosted back end does.
    if (this.m_prefer.get("count") && offset > total) {
      throw restError(416, "PGRST103", "Requested range not satisfiable", `An offset of ${offset} was requested, but there are only ${total} rows.`);
    }
    const page = rows.slice(offset, limit === undefined ? undefined : offset + limit);
    const rendered = this.render(page);
    const headers: Record<string, string> = {
      "Content-Range": page.length ? `${offset}-${offset + page.length - 1}/${this.countText(total)}` : `*/${this.countText(total)}`,
    };
    return this.answer(200, rendered, headers);
  }

  insert(body: unknown): Reply {
    const owner = this.requireWriter();
    const values = (Array.isArray(body) ? body : [body]) as Row[];
    if (values.some((value) => typeof value !== "object" || value === null)) {
      throw restError(400, "PGRST102", "Empty or invalid json");
    }
    const columns = this.m_ctx.url.searchParams.get("columns")?.split(",").map((column) => column.replace(/"/g, "").trim());
    const resolution = this.m_prefer.get("resolution");
    const conflictColumns = (this.m_ctx.url.searchParams.get("on_conflict") ?? "id").split(",").map((column) => column.trim());
    const written: Row[] = [];
    const inserted: Row[] = [];
    try {
      for (const raw of values) {
        const value = columns ? this.pickColumns(raw, columns) : { ...raw };
        const ownerValue = value[this.m_def.owner];
        if (ownerValue === undefined) value[this.m_def.owner] = owner;
        else if (ownerValue !== owner) throw this.rlsViolation();
        const existing = resolution
          ? this.visible().find((row) => conflictColumns.every((column) => String(row[column]) === String(value[column])))
          : undefined;
        if (existing) {
          if (resolution === "merge-duplicates") written.push(this.m_state.db.update(this.m_def.name, existing, this.writable(value, existing)));
          continue;
        }
        const row = this.m_state.db.insert(this.m_def.name, value);
        inserted.push(row);
        written.push(row);
      }
    } catch (error) {
      // A statement is all or nothing: rows inserted before the failing one go again.
      for (const row of inserted) this.m_state.db.delete(this.m_def.name, row);
      throw error;
    }
    return this.written(201, written);
  }

  update(body: unknown): Reply {
    this.requireWriter();
    if (typeof body !== "object" || body === null || Array.isArray(body)) throw restError(400, "PGRST102", "Empty or invalid json");
    const targets = this.matching();
    const changed = targets.map((row) => this.m_state.db.update(this.m_def.name, row, this.writable(body as Row, row)));
    return this.written(200, changed);
  }

  remove(): Reply {
    this.requireWriter();
    const targets = this.matching();
    for (const row of targets) this.m_state.db.delete(this.m_def.name, row);
    return this.written(200, targets);
  }

  /** With a column list, a column a row leaves out is written as null unless the client asks for defaults. */
  private pickColumns(raw: Row, columns: string[]): Row {
    const useDefaults = this.m_prefer.get("missing") === "default";
    const picked: Row = {};
    for (const column of columns) {
      if (column in raw) picked[column] = raw[column];
      else if (!useDefaults) picked[column] = null;
    }
    return picked;
  }

  private written(status: number, rows: Row[]): Reply {
    if (this.m_prefer.get("return") !== "representation") {
      if (this.m_wantsObject && rows.length !== 1) throw this.notSingle(rows.length);
      return { status: status === 201 ? 201 : 204 };
    }
    return this.answer(status, this.render(rows), {});
  }

  private answer(status: number, rendered: Row[], headers: Record<string, string>): Reply {
    if (!this.m_wantsObject) return { status, body: rendered, headers };
    if (rendered.length !== 1) throw this.notSingle(rendered.length);
    return { status, body: rendered[0], headers: { ...headers, "Content-Type": `${OBJECT_MEDIA}; charset=utf-8` } };
  }

  private notSingle(count: number): HttpError {
    return restError(406, "PGRST116", "Cannot coerce the result to a single JSON object", `The result contains ${count} rows`);
  }

  private rlsViolation(): HttpError {
    return restError(403, "42501", `new row violates row-level security policy for table "${this.m_def.name}"`);
  }

  private requireWriter(): string {
    if (this.m_userId === null) throw restError(401, "42501", `permission denied for table ${this.m_def.name}`);
    return this.m_userId;
  }

  /** The changes a user may make to a row: protected columns refused, the owner kept. */
  private writable(values: Row, row: Row): Row {
    const changes: Row = {};
    for (const [column, value] of Object.entries(values)) {
      if (column === this.m_def.owner) {
        if (value !== row[column]) throw this.rlsViolation();
        continue;
      }
      if (this.m_def.protected?.includes(column) && value !== row[column]) {
        throw restError(403, "42501", `permission denied for column ${column} of table ${this.m_def.name}`);
      }
      changes[column] = value;
    }
    return changes;
  }

  private countText(total: number): string {
    return this.m_prefer.get("count") ? String(total) : "*";
  }

  private visible(table = this.m_def.name): Row[] {
    if (this.m_userId === null) return [];
    const def = this.m_state.db.def(table);
    return this.m_state.db.rows(table).filter((row) => row[def.owner] === this.m_userId);
  }

  private matching(): Row[] {
    const predicates: Predicate[] = [];
    for (const [key, value] of this.m_ctx.url.searchParams) {
      if (key === "or" || key === "and") predicates.push(this.group(key, value));
      else if (!RESERVED.has(key)) predicates.push(this.filter(key, value));
    }
    const embeds = this.selectItems().filter((item) => item.kind === "embed" && item.inner);
    return this.visible().filter(
      (row) =>
        predicates.every((test) => test(row)) &&
        embeds.every((item) => {
          const value = this.embed(row, item as Extract<SelectItem, { kind: "embed" }>);
          return Array.isArray(value) ? value.length > 0 : value !== null;
        }),
    );
  }

  private filter(column: string, expression: string): Predicate {
    this.requireColumn(column);
    const negated = expression.startsWith("not.");
    const rest = negated ? expression.slice(4) : expression;
    const dot = rest.indexOf(".");
    if (dot < 0) throw restError(400, "PGRST100", `"failed to parse filter (${expression})"`);
    const test = operatorTest(rest.slice(0, dot), rest.slice(dot + 1), this.m_def.columns[column]!.type);
    return (row) => test(row[column]) !== negated;
  }

  /** `or=(a.eq.1,b.is.null)` and `and=(...)`, as the client's `.or()` writes them. */
  private group(kind: "or" | "and", expression: string): Predicate {
    const inner = expression.replace(/^\(/, "").replace(/\)$/, "");
    const parts = splitTopLevel(inner).map((part) => {
      const dot = part.indexOf(".");
      if (dot < 0) throw restError(400, "PGRST100", `"failed to parse logic tree (${expression})"`);
      return this.filter(part.slice(0, dot), part.slice(dot + 1));
    });
    return kind === "or" ? (row) => parts.some((test) => test(row)) : (row) => parts.every((test) => test(row));
  }

  private ordered(rows: Row[]): Row[] {
    const order = this.m_ctx.url.searchParams.get("order");
    if (!order) return rows;
    const keys = splitTopLevel(order).map((term) => {
      const [column = "", ...modifiers] = term.split(".");
      this.requireColumn(column);
      const descending = modifiers.includes("desc");
      const nullsFirst = modifiers.includes("nullsfirst") || (descending && !modifiers.includes("nullslast"));
      return { column, descending, nullsFirst };
    });
    return [...rows].sort((a, b) => {
      for (const key of keys) {
        const left = a[key.column];
        const right = b[key.column];
        if (left === right) continue;
        if (left === null || left === undefined) return key.nullsFirst ? -1 : 1;
        if (right === null || right === undefined) return key.nullsFirst ? 1 : -1;
        const compared = compareValues(left, right);
        if (compared !== 0) return key.descending ? -compared : compared;
      }
      return 0;
    });
  }

  private range(): { offset: number; limit: number | undefined } {
    const params = this.m_ctx.url.searchParams;
    const header = /^(\d+)-(\d*)$/.exec(this.m_ctx.header("range") ?? "");
    let offset = Number(params.get("offset") ?? header?.[1] ?? 0);
    let limit = params.has("limit") ? Number(params.get("limit")) : header?.[2] ? Number(header[2]) - offset + 1 : undefined;
    if (!Number.isInteger(offset) || offset < 0) offset = 0;
    if (limit !== undefined && (!Number.isInteger(limit) || limit < 0)) limit = undefined;
    return { offset, limit };
  }

  private selectItems(): SelectItem[] {
    return parseSelect(this.m_ctx.url.searchParams.get("select") ?? "*");
  }

  private render(rows: Row[]): Row[] {
    const items = this.selectItems();
    return rows.map((row) => this.renderRow(this.m_def.name, row, items));
  }

  private renderRow(table: string, row: Row, items: SelectItem[]): Row {
    const def = this.m_state.db.def(table);
    const out: Row = {};
    for (const item of items) {
      if (item.kind === "star") Object.assign(out, row);
      else if (item.kind === "column") {
        if (!(item.name in def.columns)) throw restError(400, "42703", `column ${table}.${item.name} does not exist`);
        out[item.alias] = row[item.name] ?? null;
      } else out[item.alias] = this.embedFrom(table, row, item);
    }
    return out;
  }

  private embed(row: Row, item: Extract<SelectItem, { kind: "embed" }>): unknown {
    return this.embedFrom(this.m_def.name, row, item);
  }

  private embedFrom(table: string, row: Row, item: Extract<SelectItem, { kind: "embed" }>): unknown {
    const parent = this.m_state.db.def(table);
    const hinted = (column: string) => item.hint === undefined || item.hint === column;
    const toOne = parent.foreignKeys?.find((key) => key.table === item.table && hinted(key.column));
    if (toOne) {
      const target = this.visible(item.table).find((candidate) => candidate.id === row[toOne.column]);
      return target ? this.renderRow(item.table, target, item.items) : null;
    }
    const toMany = this.m_state.db.def(item.table).foreignKeys?.find((key) => key.table === table && hinted(key.column));
    if (toMany) {
      return this.visible(item.table)
        .filter((candidate) => candidate[toMany.column] === row.id)
        .map((candidate) => this.renderRow(item.table, candidate, item.items));
    }
    throw restError(400, "PGRST200", `Could not find a relationship between '${table}' and '${item.table}' in the schema cache`);
  }

  private requireColumn(column: string): void {
    if (!(column in this.m_def.columns)) throw restError(400, "42703", `column ${this.m_def.name}.${column} does not exist`);
  }
}

function parseSelect(text: string): SelectItem[] {
  return splitTopLevel(text.replace(/\s+/g, "")).map((part): SelectItem => {
    if (part === "*") return { kind: "star" };
    const open = part.indexOf("(");
    const [head, alias] = splitAlias(open < 0 ? part : part.slice(0, open));
    if (open < 0) {
      const name = head.split("::")[0] ?? head;
      return { kind: "column", name, alias: alias ?? name };
    }
    const [table = "", ...hints] = head.split("!");
    const inner = hints.includes("inner");
    const hint = hints.find((value) => value !== "inner" && value !== "left");
    return { kind: "embed", alias: alias ?? table, table, hint, inner, items: parseSelect(part.slice(open + 1, -1)) };
  });
}

function splitAlias(head: string): [string, string | undefined] {
  const colon = head.search(/:(?!:)/);
  if (colon < 0 || head[colon + 1] === ":" || head[colon - 1] === ":") return [head, undefined];
  return [head.slice(colon + 1), head.slice(0, colon)];
}

/** Splits on commas outside parentheses and double quotes. */
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = "";
  for (const char of text) {
    if (char === '"') quoted = !quoted;
    if (!quoted && char === "(") depth += 1;
    if (!quoted && char === ")") depth -= 1;
    if (!quoted && depth === 0 && char === ",") {
      parts.push(current);
      current = "";
    } else current += char;
  }
  if (current) parts.push(current);
  return parts;
}

function textOf(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

function compareValues(left: unknown, right: unknown): number {
  if (typeof left === "number" && typeof right === "number") return left - right;
  const a = String(left);
  const b = String(right);
  return a < b ? -1 : a > b ? 1 : 0;
}

function likePattern(pattern: string, caseless: boolean): RegExp {
  const source = [...pattern]
    .map((char) => (char === "%" || char === "*" ? ".*" : char === "_" ? "." : char.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")))
    .join("");
  return new RegExp(`^${source}$`, caseless ? "is" : "s");
}

function operatorTest(operator: string, operand: string, type: string): (value: unknown) => boolean {
  const numeric = type === "int" || type === "numeric";
  const compare = (value: unknown): number | undefined => {
    if (value === null || value === undefined) return undefined;
    if (numeric) return Number(value) - Number(operand);
    return compareValues(String(value), operand);
  };
  switch (operator) {
    case "eq":
      return (value) => textOf(value) === operand || (numeric && value !== null && Number(value) === Number(operand));
    case "neq":
      return (value) => value !== null && value !== undefined && textOf(value) !== operand;
    case "gt":
      return (value) => (compare(value) ?? 0) > 0 && value !== null;
    case "gte":
      return (value) => value !== null && (compare(value) ?? -1) >= 0;
    case "lt":
      return (value) => value !== null && (compare(value) ?? 0) < 0;
    case "lte":
      return (value) => value !== null && (compare(value) ?? 1) <= 0;
    case "like":
    case "ilike": {
      const pattern = likePattern(operand, operator === "ilike");
      return (value) => value !== null && value !== undefined && pattern.test(String(value));
    }
    case "is":
      if (operand === "null") return (value) => value === null || value === undefined;
      if (operand === "true" || operand === "false") return (value) => value === (operand === "true");
      throw restError(400, "PGRST100", `"failed to parse filter (is.${operand})"`);
    case "in": {
      const list = splitTopLevel(operand.replace(/^\(/, "").replace(/\)$/, "")).map((item) => item.replace(/^"(.*)"$/, "$1"));
      return (value) => value !== null && value !== undefined && list.includes(textOf(value) ?? "");
    }
    default:
      throw refuse("rest", { status: 400, code: "PGRST100", message: `unknown operator ${operator}` });
  }
}
