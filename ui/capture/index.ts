// What the capture side offers the other features: the recording store and the uploader behind the
// frame's ports, the quit check, the new-recording request, and the recording's calls to the service
// (the meetings send a held finalisation themselves). The app composes from the feature's files
// themselves.
export { captureApi } from './capture-api';
export { framePorts } from './frame-ports';
export { useNewRecordingRequest } from './new-recording-request';
export { LIVE_RECORDER_STATES, quitBlocker, type QuitBlock } from './quit-blocker';
