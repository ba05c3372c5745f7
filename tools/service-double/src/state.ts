// Everything the double remembers, in one place, so that a reset is one call.
import { randomBytes } from "node:crypto";
import { Accounts } from "./accounts.js";
import { DoubleClock, type ClockMode } from "./clock.js";
import { Database, type Row } from "./db.js";
import { Faults, RequestLog } from "./faults.js";
import { schema } from "./schema.js";
import type { ManualUpdatePolicyConfig, WordFix } from "../../../ui/base/api/records.js";

/** The double's public client key has the shape of the vendor's publishable keys: prefix and 31 characters. */
export const DOUBLE_ANON_KEY = "sb_publishable_mervalo_local_double_0000000000";

export interface DoubleConfig {
  anonKey: string;
  /** Lifetime of access tokens in seconds. */
  accessTokenSeconds: number;
  /** How long each processing stage lasts on the double's clock. */
  stageMs: number;
  /** The chunk size the upload relay asks for. */
  relayChunkSize: number;
  /** How long a signed upload destination stays valid on the double's clock. */
  uploadUrlMs: number;
  /**
   * How far the time the double tells clients (Date headers, token issue times) lies ahead of this
   * machine's clock; negative for behind. Lets tests see the application's clock-skew check fire.
   */
  clientClockSkewMs: number;
  /**
   * Server functions refuse as the hosted back end sometimes does: a 2xx reply whose data carries
   * the `error`, instead of an HTTP error status.
   */
  functionRefusalsInData: boolean;
}

export interface StoredObject {
  object_key: string;
  bytes: Buffer;
  sha256: string;
  content_type: string;
  stored_at: string;
}

export interface ImportRecord {
  import_id: string;
  meeting_id: string;
  user_id: string;
  object_key: string;
  sha256: string;
  size_bytes: number;
  mime_type: string;
  status: "pending" | "uploaded" | "verified";
}

/** The destination of a signed upload or a relay upload: a chunk's upload row or an import. */
export interface UploadTarget {
  upload_id: string;
  user_id: string;
  object_key: string;
  size_bytes: number;
  status: () => string;
  stored: (object: StoredObject) => void;
}

export interface ExportFile {
  id: string;
  user_id: string;
  status: "ready";
  format: string;
  filename: string;
  content_type: string;
  bytes: Buffer;
  expires_at: string;
  created_at: string;
}

export interface RelaySession {
  upload_id: string;
  user_id: string;
  content_type: string;
  received: Buffer[];
  offset: number;
}

export type { ManualUpdatePolicyConfig, WordFix };

export class DoubleState {
  readonly clock: DoubleClock;
  readonly db: Database;
  readonly accounts: Accounts;
  readonly faults = new Faults();
  readonly log = new RequestLog();
  readonly config: DoubleConfig;
  /** Signs the access tokens; random for each double, unless a kept world brings its own. */
  readonly jwtSecret: string;
  /** The address the double answers on, set once the server listens. */
  publicUrl = "";

  readonly objects = new Map<string, StoredObject>();
  readonly uploadTokens = new Map<string, { upload_id: string; expires_at: number }>();
  readonly imports = new Map<string, ImportRecord>();
  readonly relaySessions = new Map<string, RelaySession>();
  readonly exports = new Map<string, ExportFile>();
  /** Answers already given under an idempotency key, by "kind:user:key". */
  readonly idempotent = new Map<string, unknown>();
  readonly wordFixes = new Map<string, WordFix[]>();
  readonly logos = new Map<string, { image_data_url: string; size_bytes: number }>();
  readonly summaryTemplates = new Map<string, { text: string; updated_at: string }>();
  readonly deletionCodes = new Map<string, { code: string; expires_at: number; attempts: number; sent_at: number }>();
  readonly attributions = new Map<string, string>();
  readonly reports = { analytics: [] as unknown[], clientErrors: [] as unknown[], funnel: [] as unknown[], publicMeta: [] as unknown[] };
  manualUpdatePolicy: ManualUpdatePolicyConfig = defaultManualUpdatePolicy();
  /** Whom the sign-in page of the double signs in when no login hint names someone. */
  authorizeAs: string | undefined;

  private readonly m_startConfig: DoubleConfig;

  constructor(clockMode: ClockMode, config: Partial<DoubleConfig> = {}, jwtSecret = randomBytes(32).toString("hex")) {
    this.jwtSecret = jwtSecret;
    this.clock = new DoubleClock(clockMode);
    this.m_startConfig = {
      anonKey: DOUBLE_ANON_KEY,
      accessTokenSeconds: 3600,
      stageMs: 2000,
      relayChunkSize: 4 * 1024 * 1024,
      uploadUrlMs: 15 * 60_000,
      clientClockSkewMs: 0,
      functionRefusalsInData: false,
      ...config,
    };
    this.config = { ...this.m_startConfig };
    this.db = new Database(schema, () => this.clock.now());
    this.accounts = new Accounts(this.jwtSecret, () => this.config);
  }

  /** This machine's time as the double tells it to clients. */
  clientNow(): number {
    return Date.now() + this.config.clientClockSkewMs;
  }

  /** Forgets everything, including what tests changed in the configuration; the clock keeps its time. */
  reset(): void {
    Object.assign(this.config, this.m_startConfig);
    this.db.clear();
    this.accounts.clear();
    this.faults.clear();
    this.log.clear();
    for (const store of [
      this.objects,
      this.uploadTokens,
      this.imports,
      this.relaySessions,
      this.exports,
      this.idempotent,
      this.wordFixes,
      this.logos,
      this.summaryTemplates,
      this.deletionCodes,
      this.attributions,
    ]) {
      store.clear();
    }
    for (const list of Object.values(this.reports)) list.length = 0;
    this.manualUpdatePolicy = defaultManualUpdatePolicy();
    this.authorizeAs = undefined;
  }

  /** A meeting of this user that is not deleted. */
  meetingOf(userId: string, meetingId: string): Row | undefined {
    return this.db.find("meetings", (row) => row.id === meetingId && row.user_id === userId && row.deleted_at === null);
  }

  profileOf(userId: string): Row | undefined {
    return this.db.byId("profiles", userId);
  }
}

function defaultManualUpdatePolicy(): ManualUpdatePolicyConfig {
  return {
    active: false,
    target_version: "0.0.0",
    title_he: "",
    body_he: "",
    download_url_windows: null,
    download_url_macos: null,
    download_url_msix: null,
    download_url_fallback: "",
  };
}
