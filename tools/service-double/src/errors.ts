// Error bodies in the dialect of each surface, as the real services write them.
import { randomUUID } from "node:crypto";
import { HttpError, type Surface } from "./http.js";

export interface Refusal {
  status: number;
  code: string;
  message?: string;
  retryable?: boolean;
  fields?: Record<string, unknown>;
  /** Seconds; written as the Retry-After header and, for server functions, as `retry_after`. */
  retryAfter?: number;
}

export const AUTH_API_VERSION = "2024-01-01";

export function refusalBody(surface: Surface, refusal: Refusal): { body: unknown; headers: Record<string, string> } {
  const message = refusal.message ?? refusal.code;
  const retryable = refusal.retryable ?? refusal.status >= 500;
  const headers: Record<string, string> = {};
  if (refusal.retryAfter !== undefined) headers["Retry-After"] = String(refusal.retryAfter);
  switch (surface) {
    case "processing":
      return {
        body: {
          error: {
            code: refusal.code,
            message,
            request_id: randomUUID(),
            retryable,
            ...(refusal.fields ? { fields: refusal.fields } : {}),
          },
        },
        headers,
      };
    case "auth":
      headers["x-supabase-api-version"] = AUTH_API_VERSION;
      return { body: { code: refusal.code, error_code: refusal.code, msg: message, message }, headers };
    case "rest":
      return { body: { code: refusal.code, message, details: null, hint: null }, headers };
    case "functions":
      return {
        body: {
          error: { code: refusal.code, message, retryable },
          message,
          ...(refusal.retryAfter !== undefined ? { retry_after: refusal.retryAfter } : {}),
        },
        headers,
      };
    case "storage":
    case "control":
    case "downloads":
      return { body: { error: refusal.code, message }, headers };
  }
}

export function refuse(surface: Surface, refusal: Refusal): HttpError {
  const { body, headers } = refusalBody(surface, refusal);
  return new HttpError(refusal.status, body, headers);
}

/** The processing service's refusals, the most common kind. */
export function apiError(status: number, code: string, message?: string, extra: Partial<Refusal> = {}): HttpError {
  return refuse("processing", { status, code, message, ...extra });
}

export function validationError(fields: Record<string, string>): HttpError {
  return apiError(422, "validation_error", "the request is not valid", { fields });
}
