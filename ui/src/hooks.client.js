// Unexpected errors of the router reach the backend log through the console.
export function handleError({ error }) {
  console.error(error);
}
