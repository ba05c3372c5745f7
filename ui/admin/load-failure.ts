// The text of a failed operator load: the service's refusal of the role has its own.
import { ApiError } from '../base/api/api-error';

export function loadFailureText(error: unknown, texts: { forbidden: string; otherwise: string; notFound?: string }): string {
  if (error instanceof ApiError && error.code === 'forbidden') return texts.forbidden;
  if (error instanceof ApiError && error.code === 'not_found' && texts.notFound) return texts.notFound;
  return texts.otherwise;
}
