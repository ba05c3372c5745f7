import { Download } from 'lucide-react';

/** The mark above both update dialogs' titles: a download arrow in two circles. */
export function UpdateMark() {
  return (
    <span className="update-mark" aria-hidden="true">
      <span className="update-mark-inner">
        <Download size={24} />
      </span>
    </span>
  );
}
