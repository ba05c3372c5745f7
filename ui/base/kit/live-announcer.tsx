/** A region only assistive technology sees, announced politely and as a whole. */
export function LiveAnnouncer({ message }: { message: string }) {
  return (
    <div className="kit-visually-hidden" aria-live="polite" aria-atomic="true">
      {message}
    </div>
  );
}
