// Runs before the first paint, ahead of the style sheet and the bundle: it marks the window's role
// and applies the stored theme so that no wrong background is ever painted (the widget window is
// transparent).
(function () {
  var root = document.documentElement;

  try {
    var label = window.__MERVALO_SHELL__.label;
    if (label === 'widget' || label === 'detection') root.setAttribute('data-window-role', label);
  } catch (e) {
    // A page outside the shell is styled as the main window.
  }

  try {
    var preference = window.localStorage.getItem('mervalo.themePreference') || 'light';
    if (preference !== 'light' && preference !== 'dark' && preference !== 'system') preference = 'light';
    var resolved = preference;
    if (preference === 'system') {
      resolved = window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
    }
    root.setAttribute('data-theme', resolved);
    root.style.colorScheme = resolved;
  } catch (e) {
    root.setAttribute('data-theme', 'light');
    root.style.colorScheme = 'light';
  }
})();
