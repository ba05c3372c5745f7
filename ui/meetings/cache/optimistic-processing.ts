// The meetings this computer has just handed over for processing. Until the service moves past the
// hand-over, its answers still say "recording"; every cached copy shows "finalizing" instead, so a
// stopped meeting never looks as if it were still being recorded. The set outlives a restart in the
// page's storage, which all windows share; each window keeps its own copy in memory.
import { isNotSubmittedStatus } from './meeting-status';

const STORAGE_KEY = 'mervalo.optimisticProcessingIds';

function readStored(): Set<string> {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '[]');
    if (Array.isArray(value) && value.every((id) => typeof id === 'string' && id !== '')) return new Set(value);
  } catch {
    // Unreadable storage counts as an empty set.
  }
  return new Set();
}

let marked = readStored();

function store(): void {
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify([...marked]));
  } catch {
    // The set still holds in memory; storage is only its copy for the next start.
  }
}

export function addOptimisticProcessing(id: string): void {
  if (marked.has(id)) return;
  marked.add(id);
  store();
}

export const hasOptimisticProcessing = (): boolean => marked.size > 0;

export function clearOptimisticProcessing(): void {
  marked = new Set();
  store();
}

/**
 * The status a cached copy of the meeting should show, or null when the copy stays as it is. A
 * status past the hand-over takes the meeting out of the set: the server has caught up.
 */
export function optimisticStatusOf(id: string, status: string): 'finalizing' | null {
  if (!marked.has(id)) return null;
  if (isNotSubmittedStatus(status)) return 'finalizing';
  if (status !== 'finalizing') {
    marked.delete(id);
    store();
  }
  return null;
}
