// The product website stands apart from the schema of the build's settings, which only the build
// loads: the page names it wherever it means the product's own site, whatever the build's setting.

/** The product website, used when a build names none. */
export const DEFAULT_WEBSITE_BASE_URL = 'https://mervalo.co.il';
