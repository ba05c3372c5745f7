// What the meetings offer the other features: their cache and its keys, the held finalisations, and
// the entity picker of the recording dialogs. The app composes from the feature's files themselves.
export { clearAllFinalizeRejections, finalizeRejectionOf } from './cache/finalize-rejections';
export * as finalizeRejections from './cache/finalize-rejections';
export { invalidateMeetingQueries } from './cache/meeting-cache';
export { meetingKeys } from './cache/meeting-keys';
export { EntityPicker } from './entities/entity-picker';
export { useEntities } from './entities/entity-queries';
