// Choosing one file, by the system's picker or by dropping it on a target.
import { type DragEvent, useRef, useState } from 'react';

/**
 * A hidden file input and the function that opens it. Its value is cleared after each choice, so
 * choosing the same file again is a change too.
 */
export function useFilePicker(accept: string, onFile: (file: File) => void) {
  const input = useRef<HTMLInputElement>(null);
  const picker = (
    <input
      ref={input}
      type="file"
      accept={accept}
      hidden
      onChange={(event) => {
        const file = event.target.files?.[0];
        event.target.value = '';
        if (file) onFile(file);
      }}
    />
  );
  return { picker, openPicker: () => input.current?.click() };
}

/** A drop target that knows while a file is dragged over it and hands on the first file dropped, unless turned off. */
export function useFileDrop(onFile: (file: File) => void, enabled: boolean) {
  const [dragging, setDragging] = useState(false);
  const carriesFiles = (event: DragEvent) => event.dataTransfer.types.includes('Files');
  return {
    dragging,
    dropHandlers: {
      onDragOver: (event: DragEvent) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = enabled ? 'copy' : 'none';
        setDragging(true);
      },
      onDragLeave: () => setDragging(false),
      onDrop: (event: DragEvent) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        setDragging(false);
        const file = event.dataTransfer.files[0];
        if (file && enabled) onFile(file);
      },
    },
  };
}
