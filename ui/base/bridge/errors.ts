// Reducing any failure of a bridge call to the code callers compare and the text they show.

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function nonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** The core's error code of a failed call; "internal" for anything that carries none (a shell refusal). */
export function bridgeErrorCode(error: unknown): string {
  if (isObject(error) && 'code' in error) return String(error.code);
  return 'internal';
}

/** A readable text for any failure of a bridge call. */
export function bridgeErrorMessage(error: unknown): string {
  if (error instanceof Error && error.message !== '') return error.message;
  if (nonBlank(error)) return error;
  if (isObject(error)) {
    const parts = [error.code, error.hint, error.message].filter(nonBlank);
    if (parts.length > 0) return parts.join(': ');
    try {
      return JSON.stringify(error) ?? 'internal';
    } catch {
      return 'internal';
    }
  }
  return String(error);
}
