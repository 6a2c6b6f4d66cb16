// Every page renders in the browser only.
export const ssr = false;
export const prerender = false;
