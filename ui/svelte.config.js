import adapter from '@sveltejs/adapter-static';

// One page for every window: the program answers each path without a file with index.html, and
// the client router renders the route.
export default {
  kit: {
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: true })
  }
};
