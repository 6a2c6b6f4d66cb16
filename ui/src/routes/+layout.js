// Every page renders in the browser only. Each route still gets its own shell at build time, which
// names all of that page's modules up front so the engine fetches them at once, not one level at a time.
export const ssr = false;
export const prerender = true;
