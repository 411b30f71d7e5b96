// What reading a query text gives, kept per text: the parsed and validated document (or why it is refused) and
// the root field each operation name answers under. The client sends the same few texts with new variables (343
// voxel lists to open the world), and validating the document was most of the cost of every request. The schema
// never changes while the backend runs, so the outcome of a text never changes either. Bounded: the least
// recently used text goes first, and long texts are read anew every time.
import { parse, validate, GraphQLError, specifiedRules } from 'graphql';

export const DEFAULT_CACHE_ENTRIES = 256;
export const MAX_CACHED_QUERY_LENGTH = 8 * 1024;

export class DocumentCache {
  constructor({ schema, maxTokens, rootFieldOf, maxEntries = DEFAULT_CACHE_ENTRIES, maxQueryLength = MAX_CACHED_QUERY_LENGTH }) {
    this.schema = schema;
    this.maxTokens = maxTokens;
    this.rootFieldOf = rootFieldOf;
    this.maxEntries = maxEntries;
    this.maxQueryLength = maxQueryLength;
    this.entries = new Map();
  }

  get size() {
    return this.entries.size;
  }

  // { rootKey, document, validationErrors } when the text parses; { rootKey, parseError } when it does not
  // (a GraphQLError, or null when it is nested too deeply to read); { rootKey, tooDeep: true } when validation
  // gives up on its nesting.
  read(query, operationName) {
    if (query.length > this.maxQueryLength) {
      return { rootKey: this.rootFieldOf(query, operationName), ...this.analyse(query) };
    }
    let entry = this.entries.get(query);
    if (entry) {
      // Map keeps insertion order: taking the entry out and in again makes it the most recently used.
      this.entries.delete(query);
    } else {
      entry = { outcome: this.analyse(query), roots: new Map() };
      if (this.entries.size >= this.maxEntries) this.entries.delete(this.entries.keys().next().value);
    }
    this.entries.set(query, entry);
    const opKey = operationName ?? '';
    let rootKey = entry.roots.get(opKey);
    if (rootKey === undefined) {
      rootKey = this.rootFieldOf(query, operationName);
      // An answer names a handful of operations at most; a caller cycling names is not kept.
      if (entry.roots.size < 8) entry.roots.set(opKey, rootKey);
    }
    return { rootKey, ...entry.outcome };
  }

  analyse(query) {
    let document;
    try {
      document = parse(query, { maxTokens: this.maxTokens });
    } catch (err) {
      return { parseError: err instanceof GraphQLError ? err : null };
    }
    try {
      return { document, validationErrors: validate(this.schema, document, specifiedRules) };
    } catch {
      return { tooDeep: true };
    }
  }
}
