import { uiStrings } from '../strings/ui-strings';
import { Spinner } from './spinner';

export function LoadingState({ label = uiStrings.common.loading }: { label?: string }) {
  return (
    <div className="kit-loading" role="status">
      <Spinner size={22} />
      <span>{label}</span>
    </div>
  );
}
