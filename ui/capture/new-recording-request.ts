// How a screen asks the frame for the new-recording dialog, which the frame draws above every route.
import { createContext, useContext } from 'react';

export const NewRecordingRequestContext = createContext<() => void>(() => {});

export const useNewRecordingRequest = () => useContext(NewRecordingRequestContext);
