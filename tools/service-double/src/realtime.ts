// The change feed: the back end's realtime socket (Phoenix channels, serializer 1.0.0 or 2.0.0),
// enough for channels that follow changes of a table, filtered by one column and limited to the
// rows of the user whose access token joined the channel.
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocket, WebSocketServer } from "ws";
import type { Change, ColumnType, Row } from "./db.js";
import type { DoubleState } from "./state.js";

const SOCKET_PATH = "/realtime/v1/websocket";

interface Message {
  join_ref: string | null;
  ref: string | null;
  topic: string;
  event: string;
  payload: Record<string, unknown>;
}

interface Binding {
  id: number;
  event: string;
  schema: string;
  table: string;
  filter?: string;
}

interface Channel {
  joinRef: string | null;
  userId: string | null;
  bindings: Binding[];
}

interface Connection {
  socket: WebSocket;
  arrays: boolean;
  channels: Map<string, Channel>;
}

const PG_TYPES: Record<ColumnType, string> = {
  uuid: "uuid",
  text: "text",
  int: "int4",
  numeric: "numeric",
  bool: "bool",
  timestamptz: "timestamptz",
  jsonb: "jsonb",
  "uuid[]": "_uuid",
};

export class Realtime {
  private readonly m_server = new WebSocketServer({ noServer: true });
  private readonly m_connections = new Set<Connection>();
  private m_nextBindingId = 1;

  constructor(private readonly m_state: DoubleState) {
    m_state.db.onChange((change) => this.publish(change));
  }

  /** Takes over an HTTP upgrade for the socket path; answers false for any other path. */
  upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): boolean {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (url.pathname !== SOCKET_PATH) return false;
    if (url.searchParams.get("apikey") !== this.m_state.config.anonKey) {
      socket.end("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n");
      return true;
    }
    this.m_server.handleUpgrade(req, socket, head, (ws) => {
      const connection: Connection = { socket: ws, arrays: url.searchParams.get("vsn") === "2.0.0", channels: new Map() };
      this.m_connections.add(connection);
      ws.on("message", (data, isBinary) => {
        if (!isBinary) this.receive(connection, data.toString());
      });
      ws.on("close", () => this.m_connections.delete(connection));
    });
    return true;
  }

  /** Drops every socket, as a network failure would; clients reconnect on their own. */
  dropAll(): number {
    const count = this.m_connections.size;
    for (const connection of this.m_connections) connection.socket.terminate();
    this.m_connections.clear();
    return count;
  }

  close(): void {
    this.dropAll();
    this.m_server.close();
  }

  private receive(connection: Connection, text: string): void {
    let message: Message;
    try {
      const parsed = JSON.parse(text) as unknown;
      if (Array.isArray(parsed)) {
        const [join_ref = null, ref = null, topic = "", event = "", payload = {}] = parsed as [string | null, string | null, string, string, Record<string, unknown>];
        message = { join_ref, ref, topic, event, payload };
      } else message = parsed as Message;
    } catch {
      return;
    }
    switch (message.event) {
      case "heartbeat":
        this.reply(connection, message, "ok", {});
        return;
      case "phx_join":
        this.join(connection, message);
        return;
      case "access_token": {
        const channel = connection.channels.get(message.topic);
        const token = message.payload.access_token;
        if (channel && typeof token === "string") channel.userId = this.userOf(token);
        return;
      }
      case "phx_leave":
        connection.channels.delete(message.topic);
        this.reply(connection, message, "ok", {});
        return;
      default:
        this.reply(connection, message, "ok", {});
    }
  }

  private join(connection: Connection, message: Message): void {
    const config = (message.payload.config ?? {}) as { postgres_changes?: Array<Omit<Binding, "id">> };
    const token = message.payload.access_token;
    const userId = typeof token === "string" ? this.userOf(token) : null;
    if (typeof token === "string" && userId === null) {
      this.reply(connection, message, "error", { reason: "Invalid token" });
      return;
    }
    const bindings = (config.postgres_changes ?? []).map((binding) => ({ ...binding, id: this.m_nextBindingId++ }));
    connection.channels.set(message.topic, { joinRef: message.join_ref ?? message.ref, userId, bindings });
    this.reply(connection, message, "ok", { postgres_changes: bindings });
    this.send(connection, {
      join_ref: message.join_ref ?? message.ref,
      ref: null,
      topic: message.topic,
      event: "system",
      payload: { status: "ok", message: "Subscribed to PostgreSQL", extension: "postgres_changes", channel: message.topic.replace(/^realtime:/, "") },
    });
  }

  private userOf(token: string): string | null {
    const checked = this.m_state.accounts.check(token);
    return checked.ok ? checked.user.id : null;
  }

  private publish(change: Change): void {
    const def = this.m_state.db.def(change.table);
    const row = change.record ?? change.old ?? {};
    for (const connection of this.m_connections) {
      for (const [topic, channel] of connection.channels) {
        if (channel.userId === null || row[def.owner] !== channel.userId) continue;
        const ids = channel.bindings.filter((binding) => bindingMatches(binding, change, row)).map((binding) => binding.id);
        if (!ids.length) continue;
        this.send(connection, {
          join_ref: channel.joinRef,
          ref: null,
          topic,
          event: "postgres_changes",
          payload: {
            ids,
            data: {
              schema: "public",
              table: change.table,
              commit_timestamp: change.at,
              type: change.type,
              errors: null,
              columns: Object.entries(def.columns).map(([name, column]) => ({ name, type: PG_TYPES[column.type] })),
              record: change.record ?? {},
              old_record: change.old ?? {},
            },
          },
        });
      }
    }
  }

  private reply(connection: Connection, message: Message, status: "ok" | "error", response: unknown): void {
    this.send(connection, { join_ref: message.join_ref, ref: message.ref, topic: message.topic, event: "phx_reply", payload: { status, response } });
  }

  private send(connection: Connection, message: Message): void {
    if (connection.socket.readyState !== WebSocket.OPEN) return;
    const frame = connection.arrays
      ? [message.join_ref, message.ref, message.topic, message.event, message.payload]
      : message;
    connection.socket.send(JSON.stringify(frame));
  }
}

function bindingMatches(binding: Binding, change: Change, row: Row): boolean {
  if (binding.schema !== "*" && binding.schema !== "public") return false;
  if (binding.table && binding.table !== "*" && binding.table !== change.table) return false;
  if (binding.event !== "*" && binding.event.toUpperCase() !== change.type) return false;
  if (!binding.filter) return true;
  const match = /^([a-z_][a-z0-9_]*)=eq\.(.*)$/i.exec(binding.filter);
  return match !== null && String(row[match[1]!]) === match[2];
}
