import { LoaderCircle } from 'lucide-react';

export function Spinner({ size = 18 }: { size?: number }) {
  return <LoaderCircle className="animate-spin" size={size} aria-hidden="true" />;
}
