import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// On a loaded machine a render and the effects it starts can take seconds, far beyond the library's
// default second of waiting. A wait ends as soon as its condition holds, so the generous limit costs
// a passing test nothing; it stays well inside the tests' own time limit.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  document.documentElement.removeAttribute('data-window-role');
});
