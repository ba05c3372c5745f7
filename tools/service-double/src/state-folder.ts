// Keeps the double's world in a folder between runs, for local runs: the token secret, the accounts
// with their sessions, every table and the stored objects. A development build keeps its session
// from one run to the next, so the double it talks to must still know that session, its user and
// the user's meetings. The world is written as one JSON file shortly after something changed (to a
// temporary name, then renamed, so that a run killed mid-write leaves the last good file), and the
// stored objects' bytes beside it as files named by their SHA-256, each written once.
// What lasts only minutes or serves only the tests is left out: export downloads, relay uploads in
// progress, the request log, injected faults and the reports.
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, unlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { AccountsSnapshot } from "./accounts.js";
import type { Row } from "./db.js";
import type { DoubleState, ManualUpdatePolicyConfig, StoredObject } from "./state.js";

const WORLD_FILE = "world.json";
const OBJECTS_FOLDER = "objects";
const FORMAT = 1;
/** Writes that follow one another closely (a burst of uploads, the pipeline's steps) become one. */
const SAVE_DELAY_MS = 200;
const SHA256_HEX = /^[0-9a-f]{64}$/;

interface SavedWorld {
  format: typeof FORMAT;
  jwt_secret: string;
  accounts: AccountsSnapshot;
  tables: Record<string, Row[]>;
  objects: Array<Omit<StoredObject, "bytes">>;
  maps: Record<keyof ReturnType<typeof keptMaps>, Record<string, unknown>>;
  manual_update_policy: ManualUpdatePolicyConfig;
  authorize_as: string | null;
}

/** The double's keyed stores that outlive a run, by their name in the saved world. */
function keptMaps(state: DoubleState) {
  return {
    imports: state.imports,
    upload_tokens: state.uploadTokens,
    idempotent: state.idempotent,
    word_fixes: state.wordFixes,
    logos: state.logos,
    summary_templates: state.summaryTemplates,
    deletion_codes: state.deletionCodes,
    attributions: state.attributions,
  } satisfies Record<string, Map<string, unknown>>;
}

export class StateFolder {
  private m_state: DoubleState | undefined;
  private m_timer: NodeJS.Timeout | undefined;
  private m_lastText = "";
  /** The object files on disk, by SHA-256. */
  private readonly m_objectFiles: Set<string>;

  private constructor(
    readonly folder: string,
    /** The world of the last run, or undefined for a folder that holds none yet. */
    readonly saved: SavedWorld | undefined,
  ) {
    this.m_objectFiles = new Set(readdirSync(this.objectsFolder()).filter((name) => SHA256_HEX.test(name)));
  }

  /** Opens the folder, creating it when missing; refuses a world file it cannot read rather than overwrite it. */
  static open(folder: string): StateFolder {
    mkdirSync(join(folder, OBJECTS_FOLDER), { recursive: true, mode: 0o700 });
    const file = join(folder, WORLD_FILE);
    if (!existsSync(file)) return new StateFolder(folder, undefined);
    let saved: SavedWorld;
    try {
      saved = JSON.parse(readFileSync(file, "utf8")) as SavedWorld;
    } catch (error) {
      throw unreadable(file, error instanceof Error ? error.message : String(error));
    }
    if (saved?.format !== FORMAT || typeof saved.jwt_secret !== "string") throw unreadable(file, `it is not a world of format ${FORMAT}`);
    return new StateFolder(folder, saved);
  }

  /** Puts the saved world, if there is one, into a new double's state; true when it did. */
  restoreInto(state: DoubleState): boolean {
    const saved = this.saved;
    if (!saved) return false;
    try {
      state.accounts.restore(saved.accounts);
      state.db.restore(saved.tables);
      for (const [name, map] of Object.entries(keptMaps(state)) as Array<[string, Map<string, unknown>]>) {
        map.clear();
        for (const [key, value] of Object.entries(saved.maps[name as keyof SavedWorld["maps"]] ?? {})) map.set(key, value);
      }
      state.manualUpdatePolicy = saved.manual_update_policy;
      state.authorizeAs = saved.authorize_as ?? undefined;
      for (const object of saved.objects) {
        const bytes = this.m_objectFiles.has(object.sha256) ? readFileSync(this.objectFile(object.sha256)) : undefined;
        // An object whose bytes are gone is as if never uploaded: the client uploads it again.
        if (bytes) state.objects.set(object.object_key, { ...object, bytes });
      }
    } catch (error) {
      throw unreadable(join(this.folder, WORLD_FILE), error instanceof Error ? error.message : String(error));
    }
    return true;
  }

  /** From now on writes the state's world whenever it changed, and once right away. */
  keep(state: DoubleState): void {
    this.m_state = state;
    state.db.onChange(() => this.changed());
    this.save();
  }

  /** Something may have changed: the world is written shortly, if it did. */
  changed(): void {
    if (!this.m_state || this.m_timer) return;
    this.m_timer = setTimeout(() => {
      this.m_timer = undefined;
      this.save();
    }, SAVE_DELAY_MS);
  }

  /** Writes what is still to be written, now; for the double's end. */
  flush(): void {
    clearTimeout(this.m_timer);
    this.m_timer = undefined;
    if (this.m_state) this.save();
  }

  private save(): void {
    const state = this.m_state!;
    const objects = [...state.objects.values()];
    const wanted = new Set(objects.map((object) => object.sha256));
    for (const object of objects) {
      if (this.m_objectFiles.has(object.sha256)) continue;
      writeReplacing(this.objectFile(object.sha256), object.bytes);
      this.m_objectFiles.add(object.sha256);
    }
    const text = JSON.stringify(worldOf(state, objects));
    if (text !== this.m_lastText) {
      writeReplacing(join(this.folder, WORLD_FILE), text);
      this.m_lastText = text;
    }
    for (const sha256 of this.m_objectFiles) {
      if (wanted.has(sha256)) continue;
      unlinkSync(this.objectFile(sha256));
      this.m_objectFiles.delete(sha256);
    }
  }

  private objectsFolder(): string {
    return join(this.folder, OBJECTS_FOLDER);
  }

  private objectFile(sha256: string): string {
    if (!SHA256_HEX.test(sha256)) throw new Error(`an object's SHA-256 is malformed: ${sha256}`);
    return join(this.objectsFolder(), sha256);
  }
}

function worldOf(state: DoubleState, objects: StoredObject[]): SavedWorld {
  const maps = Object.fromEntries(Object.entries(keptMaps(state)).map(([name, map]) => [name, Object.fromEntries(map)]));
  return {
    format: FORMAT,
    jwt_secret: state.jwtSecret,
    accounts: state.accounts.snapshot(),
    tables: state.db.snapshot(),
    objects: objects.map(({ bytes: _bytes, ...rest }) => rest),
    maps: maps as SavedWorld["maps"],
    manual_update_policy: state.manualUpdatePolicy,
    authorize_as: state.authorizeAs ?? null,
  };
}

function writeReplacing(file: string, content: string | Buffer): void {
  const temporary = `${file}.tmp`;
  writeFileSync(temporary, content, { mode: 0o600 });
  renameSync(temporary, file);
}

function unreadable(file: string, reason: string): Error {
  return new Error(`the service double's kept world ${file} cannot be read (${reason}); remove its folder to start afresh`);
}
