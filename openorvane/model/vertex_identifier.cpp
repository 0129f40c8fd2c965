/*
 * Maps each vertex of each registered component mesh to a unique vertex of the model, and each
 * unique vertex back to its component vertices. Each component has a table from mesh vertex to
 * unique vertex id, grown lazily; each unique vertex has a LinkList of (component index, vertex)
 * links in the order they were set. Links name a component by its registration index into a deque
 * of ComponentIDs, and an index is never reused. VertexIdentifier answers queries through its Impl
 * while VertexIdentifierBuilder makes the edits, and the edits that link or unlink a vertex update
 * its table entry and its list together.
 */
#include <openorvane/model/vertex_identifier.hpp>

#include <algorithm>
#include <new>
#include <utility>

#include <unistd.h>

#include <openorvane/basic/exception.hpp>

namespace orvane
{
    namespace
    {
        using Link = detail::UniqueVertexLink;

        /// The links of one component: the unique vertex of each mesh vertex
        /// (NO_ID when unlinked). The table grows on demand, because mesh
        /// builders create vertices without telling the identifier. `index`
        /// is the component's place in the table of registered components,
        /// by which links name it.
        struct ComponentLinks
        {
            ComponentID id;
            // Called to read the mesh's current vertex count, which bounds the vertices
            // set_unique_vertex accepts.
            VertexIdentifierBuilder::VertexCount nb_vertices;
            index_t index;
            // Entry v holds u exactly when lists_[u] holds the link (index, v); positions past the
            // table's end read as NO_ID.
            std::vector< index_t > unique_vertices;
        };

        /// The links of one unique vertex, in link order, in 16 bytes: a
        /// single link in place (most unique vertices are one surface
        /// vertex), more in a block of their own.
        class LinkList
        {
        public:
            LinkList() = default;
            // A heap block has a single owner, so copying is deleted.
            LinkList( const LinkList& ) = delete;
            LinkList& operator=( const LinkList& ) = delete;

            // The moved-from list is left empty and in place, so its destructor frees nothing and
            // the block now belongs to this list alone.
            LinkList( LinkList&& other ) noexcept
                : size_( other.size_ ), capacity_( other.capacity_ )
            {
                if( capacity_ != 0 )
                {
                    heap_ = other.heap_;
                }
                else
                {
                    single_ = other.single_;
                }
                other.size_ = 0;
                other.capacity_ = 0;
            }

            // Frees this list's block, then move-constructs over the same storage; release() has
            // set capacity_ to 0, so nothing is freed twice.
            LinkList& operator=( LinkList&& other ) noexcept
            {
                if( this != &other )
                {
                    release();
                    new( this ) LinkList( std::move( other ) );
                }
                return *this;
            }

            ~LinkList()
            {
                release();
            }

            [[nodiscard]] index_t size() const
            {
                return size_;
            }

            [[nodiscard]] bool empty() const
            {
                return size_ == 0;
            }

            [[nodiscard]] const Link* begin() const
            {
                // The links live in the union's single_ while capacity_ is 0, and in the heap
                // block otherwise.
                return capacity_ != 0 ? heap_ : &single_;
            }

            [[nodiscard]] const Link* end() const
            {
                return begin() + size_;
            }

            [[nodiscard]] Link* begin()
            {
                return capacity_ != 0 ? heap_ : &single_;
            }

            [[nodiscard]] Link* end()
            {
                return begin() + size_;
            }

            // The first link of an empty in-place list goes into single_. After that the room is 1
            // in place or capacity_ on the heap, and a full list moves to a new block of 4 when in
            // place, else of twice its capacity. Example: an in-place list with 1 link moves to a
            // block of 4 on the next push, and the 5th push moves it to 8.
            void push_back( Link link )
            {
                if( capacity_ == 0 && size_ == 0 )
                {
                    single_ = link;
                    size_ = 1;
                    return;
                }
                const index_t room = capacity_ == 0 ? 1 : capacity_;
                if( size_ == room )
                {
                    const index_t grown = room < 2 ? 4 : 2 * room;
                    auto* block = new Link[grown];
                    // Copied before heap_ is written, since heap_ shares storage with single_ and
                    // begin() still points at the old links until then.
                    std::copy( begin(), end(), block );
                    release_block();
                    heap_ = block;
                    capacity_ = grown;
                }
                heap_[size_++] = link;
            }

            /// Removes the first link of the component and vertex, keeping
            /// the order of the others; does nothing when there is none.
            void erase( index_t component, index_t vertex )
            {
                auto* first = begin();
                auto* last = end();
                const auto found = std::find_if( first, last, [=]( const Link& link ) {
                    return link.component == component && link.vertex == vertex;
                } );
                if( found == last )
                {
                    return;
                }
                // Shifting the tail left by one keeps the order; a heap block keeps its capacity.
                std::copy( found + 1, last, found );
                size_--;
            }

            /// Keeps the first `size` links.
            void truncate( index_t size )
            {
                // Never grows and never frees the block, so a later push_back reuses it.
                size_ = std::min( size_, size );
            }

        private:
            void release_block()
            {
                if( capacity_ != 0 )
                {
                    delete[] heap_;
                }
            }

            void release()
            {
                // Leaves an empty in-place list.
                release_block();
                size_ = 0;
                capacity_ = 0;
            }

            index_t size_{ 0 };
            /// 0 while the links sit in place.
            index_t capacity_{ 0 };
            // single_ and heap_ share storage; capacity_ tells which one is live.
            union
            {
                Link single_;
                Link* heap_;
            };
        };
        // Two index_t counts and the union fit in 16 bytes; the build fails if Link or index_t
        // changes that size.
        static_assert( sizeof( LinkList ) == 16 );

        /// The machine's physical memory in bytes, 0 when unknown.
        std::size_t physical_memory()
        {
            // A function-local static, so the value is computed once even under concurrent first
            // calls, as page count times page size; a zero or negative sysconf answer gives 0.
            static const std::size_t bytes = [] {
                const auto pages = ::sysconf( _SC_PHYS_PAGES );
                const auto page_size = ::sysconf( _SC_PAGESIZE );
                return pages > 0 && page_size > 0
                           ? static_cast< std::size_t >( pages )
                                 * static_cast< std::size_t >( page_size )
                           : std::size_t{ 0 };
            }();
            return bytes;
        }

        // noreturn lets the lookups dereference their result right after the check; cold and
        // noinline keep the throw out of their fast path.
        [[noreturn, gnu::cold, gnu::noinline]] void throw_unregistered(
            const char* caller, const uuid& component )
        {
            throw OpenOrvaneException{ "[VertexIdentifier::", caller, "] Component ",
                component.string(), " is not registered" };
        }
    } // namespace

    class VertexIdentifier::Impl
    {
    public:
        index_t nb_unique_vertices() const
        {
            return static_cast< index_t >( lists_.size() );
        }

        const ComponentLinks& links( const uuid& component, const char* caller ) const
        {
            // Throws, naming the caller, for a component never registered or already unregistered;
            // the entry itself is held by unique_ptr, so its address holds until unregistration.
            const auto found = components_.find( component );
            if( found == components_.end() )
            {
                throw_unregistered( caller, component );
            }
            return *found->second;
        }

        ComponentLinks& links( const uuid& component, const char* caller )
        {
            const auto found = components_.find( component );
            if( found == components_.end() )
            {
                throw_unregistered( caller, component );
            }
            return *found->second;
        }

        index_t unique_vertex( const uuid& component, index_t vertex ) const
        {
            const auto& table = links( component, "unique_vertex" ).unique_vertices;
            // A vertex past the table's end was never linked, since the table only grows when a
            // link is set, so it reads as NO_ID rather than throwing.
            return vertex < table.size() ? table[vertex] : NO_ID;
        }

        ComponentMeshVertices component_vertices( index_t unique_vertex_id ) const
        {
            check_unique_vertex( unique_vertex_id );
            const auto& list = lists_[unique_vertex_id];
            // The view gets a pointer to component_ids_ to turn each link's component index into
            // its ComponentID.
            return { list.begin(), list.end(), &component_ids_ };
        }

        /// The registered component a link names.
        const ComponentID& component( const Link& link ) const
        {
            // Indices of unregistered components still resolve, since component_ids_ never
            // shrinks.
            return component_ids_[link.component];
        }

        void register_component(
            const ComponentID& id, VertexIdentifierBuilder::VertexCount nb_vertices )
        {
            // An empty VertexCount is refused before any state changes.
            if( !nb_vertices )
            {
                throw OpenOrvaneException{ "[VertexIdentifier::register_mesh_component] "
                                           "No vertex count given for component ",
                    id.id().string() };
            }
            // Registering an id already present changes nothing: the first VertexCount and index
            // are kept.
            if( !components_.contains( id.id() ) )
            {
                // A component registered again after its removal takes a
                // new index: its former links are all gone.
                const auto index = static_cast< index_t >( component_ids_.size() );
                component_ids_.push_back( id );
                components_.emplace( id.id(), std::make_unique< ComponentLinks >( ComponentLinks{
                                                  id, std::move( nb_vertices ), index, {} } ) );
            }
        }

        // Removes every link of the component from the unique vertices' lists and empties its
        // table, leaving the component registered; unique vertices left without links remain until
        // delete_isolated_vertices.
        void unlink_component( const uuid& component )
        {
            auto& entry = links( component, "unlink_component_mesh_vertices" );
            auto& table = entry.unique_vertices;
            for( index_t v = 0; v < table.size(); v++ )
            {
                if( table[v] != NO_ID )
                {
                    lists_[table[v]].erase( entry.index, v );
                }
            }
            table.clear();
        }

        void unregister_component( const uuid& component )
        {
            // An unknown id is ignored; otherwise the links go first, so no list keeps the index
            // of a removed component.
            if( !components_.contains( component ) )
            {
                return;
            }
            unlink_component( component );
            components_.erase( component );
        }

        index_t create_unique_vertices( index_t nb )
        {
            // Appends nb empty lists and returns the id of the first. Example: with 10 unique
            // vertices, nb = 3 creates 10, 11 and 12 and returns 10; nb = 0 creates none and
            // returns 10.
            const auto first = nb_unique_vertices();
            if( nb == 0 )
            {
                return first;
            }
            // NO_ID stays free to mean "no unique vertex". A request whose
            // empty lists alone exceed the physical memory is refused before
            // trying: an allocator may stop the process rather than fail.
            const auto memory = physical_memory();
            // Comparing nb with NO_ID - first keeps first + nb below NO_ID without computing a sum
            // that could overflow index_t. The second test allows 16 bytes per list: with 16 GiB
            // of memory at most 1073741824 unique vertices may exist.
            if( nb >= NO_ID - first
                || ( memory != 0
                     && std::size_t{ first } + nb > memory / sizeof( LinkList ) ) )
            {
                throw OpenOrvaneException{ "[VertexIdentifier::create_unique_vertices] "
                                           "Cannot create ",
                    nb, " unique vertices beside the ", first,
                    " existing ones: too many unique vertices" };
            }
            try
            {
                // LinkList's move is noexcept, so std::vector::resize gives the strong guarantee
                // and lists_ keeps its old size when it throws.
                lists_.resize( lists_.size() + nb );
            }
            catch( const std::bad_alloc& )
            {
                throw OpenOrvaneException{ "[VertexIdentifier::create_unique_vertices] "
                                           "Cannot create ",
                    nb, " unique vertices beside the ", first,
                    " existing ones: out of memory" };
            }
            return first;
        }

        void set_unique_vertex( const ComponentMeshVertex& component_vertex,
            index_t unique_vertex_id )
        {
            // The unique id, the registration and the vertex range are all checked before any
            // change, so a throwing call leaves both directions untouched.
            check_unique_vertex( unique_vertex_id );
            auto& component =
                links( component_vertex.component_id.id(), "set_unique_vertex" );
            auto& table = component.unique_vertices;
            const auto vertex = component_vertex.vertex;
            // NO_ID never passes: a mesh has fewer vertices.
            if( const auto nb_vertices = component.nb_vertices(); vertex >= nb_vertices )
            {
                throw OpenOrvaneException{ "[VertexIdentifier::set_unique_vertex] "
                                           "Vertex ",
                    vertex, " of component ", component.id.id().string(),
                    " is out of range (", nb_vertices, " mesh vertices)" };
            }
            if( vertex >= table.size() )
            {
                // Grows with NO_ID up to the vertex, so the unlinked vertices in between keep
                // reading as NO_ID.
                table.resize( static_cast< std::size_t >( vertex ) + 1, NO_ID );
            }
            const auto previous = table[vertex];
            // Setting the same link again returns early, so a list never holds a link twice.
            if( previous == unique_vertex_id )
            {
                return;
            }
            // A vertex has at most one unique vertex, so its old link goes first. Example: vertex
            // 4 moving from 2 to 7 leaves lists_[2] and joins the end of lists_[7].
            if( previous != NO_ID )
            {
                lists_[previous].erase( component.index, vertex );
            }
            table[vertex] = unique_vertex_id;
            lists_[unique_vertex_id].push_back( Link{ component.index, vertex } );
        }

        void unset_unique_vertex( const ComponentMeshVertex& component_vertex,
            index_t unique_vertex_id )
        {
            auto& component =
                links( component_vertex.component_id.id(), "unset_unique_vertex" );
            auto& table = component.unique_vertices;
            const auto vertex = component_vertex.vertex;
            // Does nothing unless the vertex is linked to exactly that id; the NO_ID test also
            // keeps an unlinked vertex from reaching lists_[NO_ID].
            if( vertex >= table.size() || table[vertex] != unique_vertex_id
                || unique_vertex_id == NO_ID )
            {
                return;
            }
            table[vertex] = NO_ID;
            lists_[unique_vertex_id].erase( component.index, vertex );
        }

        void update_unique_vertices( const uuid& component, const OldToNew& old2new )
        {
            // Each link moves to its vertex's new index; vertices missing from old2new or mapped
            // to NO_ID lose their link, and when several map to the same new vertex only the
            // lowest old index keeps it. Example: table [5, NO_ID, 5] with old2new [1, 0, 1] gives
            // table [NO_ID, 5], and lists_[5] keeps only the link of old vertex 0, now vertex 1.
            auto& entry = links( component, "update_unique_vertices" );
            auto& table = entry.unique_vertices;
            const auto index = entry.index;
            // The new index of each linked vertex (NO_ID: its link is
            // dropped), so that each unique vertex's list can be rewritten
            // in place and keep its order.
            std::vector< index_t > renumbered( table.size(), NO_ID );
            std::vector< index_t > new_table;
            std::vector< index_t > touched;
            for( index_t v = 0; v < table.size(); v++ )
            {
                const auto unique = table[v];
                if( unique == NO_ID )
                {
                    continue;
                }
                // Recorded even for links about to be dropped, since those lists must lose them;
                // the sort and unique below then visit each list once.
                touched.push_back( unique );
                const auto new_vertex = v < old2new.size() ? old2new[v] : NO_ID;
                if( new_vertex == NO_ID )
                {
                    continue;
                }
                if( new_vertex >= new_table.size() )
                {
                    new_table.resize( static_cast< std::size_t >( new_vertex ) + 1, NO_ID );
                }
                if( new_table[new_vertex] == NO_ID )
                {
                    new_table[new_vertex] = unique;
                    renumbered[v] = new_vertex;
                }
            }
            std::sort( touched.begin(), touched.end() );
            touched.erase( std::unique( touched.begin(), touched.end() ), touched.end() );
            for( const auto unique : touched )
            {
                auto& list = lists_[unique];
                auto* kept = list.begin();
                // Two-pointer compaction: links of other components are copied unchanged, links of
                // this one are renumbered or skipped, and the order holds; truncate then cuts the
                // leftover tail.
                for( auto* link = list.begin(); link != list.end(); ++link )
                {
                    if( link->component == index )
                    {
                        const auto vertex = link->vertex;
                        const auto new_vertex =
                            vertex < renumbered.size() ? renumbered[vertex] : NO_ID;
                        if( new_vertex == NO_ID )
                        {
                            continue;
                        }
                        link->vertex = new_vertex;
                    }
                    *kept++ = *link;
                }
                list.truncate( static_cast< index_t >( kept - list.begin() ) );
            }
            // The new table reaches only the highest new vertex that kept a link.
            table = std::move( new_table );
        }

        OldToNew delete_isolated_vertices()
        {
            // Removes unique vertices with no links, compacting the rest in order, and returns old
            // to new ids, NO_ID for removed ones. Example: list sizes [2, 0, 1] give [0, NO_ID, 1]
            // and two unique vertices. Every table entry names a list holding its link, so no
            // entry is mapped to NO_ID.
            OldToNew old2new( lists_.size(), NO_ID );
            index_t count{ 0 };
            for( index_t u = 0; u < lists_.size(); u++ )
            {
                if( !lists_[u].empty() )
                {
                    if( count != u )
                    {
                        // The target slot is empty here, being either an isolated list or one
                        // already moved down, so the move assignment frees nothing live.
                        lists_[count] = std::move( lists_[u] );
                    }
                    old2new[u] = count++;
                }
            }
            lists_.resize( count );
            // Nothing was removed, so the ids are unchanged and the tables are left as they are.
            if( count == old2new.size() )
            {
                return old2new;
            }
            for( auto& entry : components_ )
            {
                for( auto& unique : entry.second->unique_vertices )
                {
                    if( unique != NO_ID )
                    {
                        unique = old2new[unique];
                    }
                }
            }
            return old2new;
        }

        /// The links of the unique vertex, for the queries that filter them
        /// without building ComponentMeshVertex records.
        const LinkList& list( index_t unique_vertex_id ) const
        {
            check_unique_vertex( unique_vertex_id );
            return lists_[unique_vertex_id];
        }

    private:
        void check_unique_vertex( index_t unique_vertex_id ) const
        {
            // create_unique_vertices keeps the count below NO_ID, so NO_ID is rejected here too.
            if( unique_vertex_id >= nb_unique_vertices() )
            {
                throw OpenOrvaneException{ "[VertexIdentifier] Unique vertex ",
                    unique_vertex_id, " is out of range (", nb_unique_vertices(),
                    " unique vertices)" };
            }
        }

    private:
        // Tables behind stable pointers: the map is written only when a
        // component is registered or removed, never by the links themselves.
        absl::flat_hash_map< uuid, std::unique_ptr< ComponentLinks > > components_;
        // Every component ever registered, by index; a deque, so that views
        // keep reading it while later components are registered.
        std::deque< ComponentID > component_ids_;
        // One LinkList per unique vertex, indexed by its id.
        std::vector< LinkList > lists_;
    };

    VertexIdentifier::VertexIdentifier() : impl_( std::make_unique< Impl >() ) {}

    // The moved-from identifier receives a fresh empty Impl rather than a null one, so it stays
    // usable.
    VertexIdentifier::VertexIdentifier( VertexIdentifier&& other ) noexcept
        : impl_( std::exchange( other.impl_, std::make_unique< Impl >() ) )
    {
    }

    VertexIdentifier& VertexIdentifier::operator=( VertexIdentifier&& other ) noexcept
    {
        if( this != &other )
        {
            // Assigning destroys this identifier's previous Impl.
            impl_ = std::exchange( other.impl_, std::make_unique< Impl >() );
        }
        return *this;
    }

    // Defaulted here, where Impl is complete, as std::unique_ptr requires.
    VertexIdentifier::~VertexIdentifier() = default;

    index_t VertexIdentifier::nb_unique_vertices() const
    {
        return impl_->nb_unique_vertices();
    }

    index_t VertexIdentifier::unique_vertex(
        const ComponentMeshVertex& component_vertex ) const
    {
        return impl_->unique_vertex(
            component_vertex.component_id.id(), component_vertex.vertex );
    }

    ComponentMeshVertices VertexIdentifier::component_mesh_vertices(
        index_t unique_vertex_id ) const
    {
        return impl_->component_vertices( unique_vertex_id );
    }

    std::vector< ComponentMeshVertex > VertexIdentifier::component_mesh_vertices(
        index_t unique_vertex_id, const ComponentType& type ) const
    {
        std::vector< ComponentMeshVertex > result;
        // The links whose component has the type, in link order.
        for( const auto& link : impl_->list( unique_vertex_id ) )
        {
            const auto& component = impl_->component( link );
            if( component.type() == type )
            {
                result.emplace_back( component, link.vertex );
            }
        }
        return result;
    }

    std::vector< index_t > VertexIdentifier::mesh_component_vertices(
        index_t unique_vertex_id, const uuid& component_id ) const
    {
        std::vector< index_t > result;
        for( const auto& link : impl_->list( unique_vertex_id ) )
        {
            // Compares component ids, so every vertex of that component linked to the unique
            // vertex is returned, possibly several.
            if( impl_->component( link ).id() == component_id )
            {
                result.push_back( link.vertex );
            }
        }
        return result;
    }

    bool VertexIdentifier::has_component_mesh_vertices(
        index_t unique_vertex_id, const ComponentType& type ) const
    {
        const auto& list = impl_->list( unique_vertex_id );
        // Stops at the first link whose component has the type.
        return std::any_of( list.begin(), list.end(), [this, &type]( const Link& link ) {
            return impl_->component( link ).type() == type;
        } );
    }

    absl::flat_hash_map< uuid, std::vector< std::array< index_t, 2 > > >
        VertexIdentifier::component_mesh_vertex_pairs( index_t unique_vertex0,
            index_t unique_vertex1,
            const ComponentType& type ) const
    {
        // Pairs every link of the first unique vertex in a component of the type with every link
        // of the second in that same component, keyed by the component's uuid; components found in
        // only one list get no entry. Example: links (A,3), (A,7) and (A,4) give pairs[A] =
        // {{3,4},{7,4}}.
        absl::flat_hash_map< uuid, std::vector< std::array< index_t, 2 > > > pairs;
        const auto& list0 = impl_->list( unique_vertex0 );
        const auto& list1 = impl_->list( unique_vertex1 );
        for( const auto& first : list0 )
        {
            const auto& component = impl_->component( first );
            if( component.type() != type )
            {
                continue;
            }
            for( const auto& second : list1 )
            {
                if( impl_->component( second ).id() == component.id() )
                {
                    pairs[component.id()].push_back( { first.vertex, second.vertex } );
                }
            }
        }
        return pairs;
    }

    // The builder keeps a reference, so the identifier must outlive it; each edit goes straight to
    // the identifier's Impl.
    VertexIdentifierBuilder::VertexIdentifierBuilder( VertexIdentifier& identifier )
        : identifier_( identifier )
    {
    }

    VertexIdentifierBuilder::~VertexIdentifierBuilder() = default;

    void VertexIdentifierBuilder::register_mesh_component(
        const ComponentID& component_id, VertexCount nb_vertices )
    {
        identifier_.impl_->register_component( component_id, std::move( nb_vertices ) );
    }

    void VertexIdentifierBuilder::unregister_mesh_component( const uuid& component_id )
    {
        identifier_.impl_->unregister_component( component_id );
    }

    void VertexIdentifierBuilder::unlink_component_mesh_vertices( const uuid& component_id )
    {
        identifier_.impl_->unlink_component( component_id );
    }

    index_t VertexIdentifierBuilder::create_unique_vertex()
    {
        // Returns the id of the single new unique vertex, equal to the former count.
        return identifier_.impl_->create_unique_vertices( 1 );
    }

    index_t VertexIdentifierBuilder::create_unique_vertices( index_t nb )
    {
        return identifier_.impl_->create_unique_vertices( nb );
    }

    void VertexIdentifierBuilder::set_unique_vertex(
        const ComponentMeshVertex& component_vertex, index_t unique_vertex_id )
    {
        identifier_.impl_->set_unique_vertex( component_vertex, unique_vertex_id );
    }

    void VertexIdentifierBuilder::unset_unique_vertex(
        const ComponentMeshVertex& component_vertex, index_t unique_vertex_id )
    {
        identifier_.impl_->unset_unique_vertex( component_vertex, unique_vertex_id );
    }

    void VertexIdentifierBuilder::update_unique_vertices(
        const ComponentID& component_id, const OldToNew& old2new )
    {
        identifier_.impl_->update_unique_vertices( component_id.id(), old2new );
    }

    OldToNew VertexIdentifierBuilder::delete_isolated_vertices()
    {
        return identifier_.impl_->delete_isolated_vertices();
    }
} // namespace orvane
