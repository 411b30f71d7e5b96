// What reading a query text gives, kept per accepted text: the parsed and validated document and the root field
// each operation name answers under. The client sends the same few texts with new variables (343 voxel lists to
// open the world), and validating the document was most of the cost of every request. The schema never changes
// while the backend runs, so the outcome of a text never changes either. Bounded: at most 256 texts of at most
// 1 KiB each (the client's longest is about 200 characters), the least recently used going first. A longer text,
// or one that is refused (it does not parse or does not validate), is read anew every time: anyone may send texts
// without a session, and a kept refusal would pin its parse or validation errors, up to a hundred per text.
import { parse, validate, GraphQLError, specifiedRules } from 'graphql';

export const DEFAULT_CACHE_ENTRIES = 256;
export const MAX_CACHED_QUERY_LENGTH = 1024;
const MAX_ROOTS_PER_TEXT = 8;

export class DocumentCache {
  // rootFieldOfDocument(document, operationName) names the root field of a parsed document; scanRootField(text)
  // finds it in a text that does not parse.
  constructor({
    schema, maxTokens, rootFieldOfDocument, scanRootField,
    maxEntries = DEFAULT_CACHE_ENTRIES, maxQueryLength = MAX_CACHED_QUERY_LENGTH,
  }) {
    this.schema = schema;
    this.maxTokens = maxTokens;
    this.rootFieldOfDocument = rootFieldOfDocument;
    this.scanRootField = scanRootField;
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
    let entry = this.entries.get(query);
    if (entry) {
      // Map keeps insertion order: taking the entry out and in again makes it the most recently used.
      this.entries.delete(query);
      this.entries.set(query, entry);
    } else {
      const { document, outcome } = this.analyse(query);
      entry = { document, outcome, roots: new Map() };
      if (query.length <= this.maxQueryLength && outcome.validationErrors?.length === 0) {
        if (this.entries.size >= this.maxEntries) this.entries.delete(this.entries.keys().next().value);
        this.entries.set(query, entry);
      }
    }
    const opKey = operationName ?? '';
    let rootKey = entry.roots.get(opKey);
    if (rootKey === undefined) {
      rootKey = this.rootKeyOf(query, operationName, entry.document);
      // An answer names a handful of operations at most; a caller cycling names is not kept.
      if (entry.roots.size < MAX_ROOTS_PER_TEXT) entry.roots.set(opKey, rootKey);
    }
    return { rootKey, ...entry.outcome };
  }

  rootKeyOf(query, operationName, document) {
    if (document) {
      try {
        return this.rootFieldOfDocument(document, operationName);
      } catch {
        // Falls through to the token scan, as for a text that does not parse.
      }
    }
    return this.scanRootField(query);
  }

  // The document (undefined when the text does not parse) and the outcome read() hands on.
  analyse(query) {
    let document;
    try {
      document = parse(query, { maxTokens: this.maxTokens });
    } catch (err) {
      return { document, outcome: { parseError: err instanceof GraphQLError ? err : null } };
    }
    try {
      return { document, outcome: { document, validationErrors: validate(this.schema, document, specifiedRules) } };
    } catch {
      return { document, outcome: { tooDeep: true } };
    }
  }
}
