// The keys under which the page's cache of server data holds meetings and what hangs off them. The
// first element names the kind, so invalidating a key's first elements reaches every entry below it.

/** The home list's filters; empty text means "all". */
export interface MeetingListFilters {
  search: string;
  source: string;
  entityId: string;
}

export const meetingKeys = {
  /** Every list of meetings: the home list and the entities' lists. */
  lists: ['meetings'] as const,
  homeList: (userId: string, filters: MeetingListFilters) => ['meetings', userId, filters] as const,
  /** Every single meeting's entry. */
  details: ['meeting'] as const,
  detail: (id: string) => ['meeting', id] as const,
  status: (id: string) => ['meeting-status', id] as const,
  inflightSync: (ids: readonly string[]) => ['meetings-inflight-sync', ids] as const,
  localSession: (id: string) => ['local-session', id] as const,
  outputs: (id: string) => ['outputs', id] as const,
  transcript: (id: string) => ['transcript', id] as const,
  /** The meeting's latest question thread, if any. */
  threads: (meetingId: string) => ['threads', meetingId] as const,
  thread: (threadId: string) => ['thread', threadId] as const,
  summaryTemplate: ['summary-template'] as const,
  /** Every list of entities: the pickers' list and the entities page's. */
  allEntities: ['entities'] as const,
  entities: (userId: string) => ['entities', userId] as const,
  /** Every entity as its own page reads it. */
  entityPages: ['entity'] as const,
  entity: (userId: string, entityId: string) => ['entity', userId, entityId] as const,
  entityMeetings: (userId: string, entityId: string) => ['meetings', userId, 'entity', entityId] as const,
};
