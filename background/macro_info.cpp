/*
 * Keeps per-element provenance lists (records naming an input mesh and one of its elements) in
 * attributes of a tetrahedral solid, and replays solid edits into them. MacroInfo and MacroInfo3D
 * each hold their own Impl of shared pointers to attributes found or created on the solid's
 * vertex, edge, facet and polyhedron managers; their readers return references to the stored
 * lists. The builders reach those Impl objects through friendship and write only through the
 * helpers in the anonymous namespace, which keep each list free of duplicates in insertion order.
 * Impl pointers start null, so create_macro_info_attributes must run before any reader or builder
 * call.
 */
#include <background/macro_info.hpp>

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/variable_attribute.hpp>

#include <common/modifier/tetrahedron_preview.hpp>

#include <background/background_solid.hpp>

namespace
{
    template < typename Record >
    using ListAttribute = orvane::VariableAttribute< orvane::CompactList< Record > >;

    // Finds the named list attribute or creates it; the `{}` passed here is the default value, so
    // an element with no provenance reads as an empty list.
    template < typename Record >
    std::shared_ptr< ListAttribute< Record > > find_or_create_list(
        orvane::AttributeManager& manager,
        const char* name,
        orvane::AttributeProperties properties = {} )
    {
        return manager.find_or_create_attribute< orvane::VariableAttribute,
            orvane::CompactList< Record > >( name, {}, properties );
    }

    // Linear scan using the record's operator==; lists stay short, so no index is kept.
    template < typename List, typename Record >
    bool contains( const List& list, const Record& record )
    {
        return std::find( list.begin(), list.end(), record ) != list.end();
    }

    /// Appends the record to the element's list unless an equal one is in.
    template < typename Record >
    void add_unique( ListAttribute< Record >& attribute,
        orvane::index_t element,
        const Record& record )
    {
        // The duplicate check and the append run inside one modify_value call, so the check sees
        // the list as it is being written; an equal record already present leaves the list
        // unchanged.
        attribute.modify_value( element, [&record]( orvane::CompactList< Record >& list ) {
            if( !contains( list, record ) )
            {
                list.push_back( record );
            }
        } );
    }

    /// Adds every record of element `from`'s list to element `to`'s list
    /// (which may belong to another attribute); nothing when both are the
    /// same element of the same attribute.
    template < typename Record >
    void add_all( const ListAttribute< Record >& from_attribute,
        orvane::index_t from,
        ListAttribute< Record >& to_attribute,
        orvane::index_t to )
    {
        // Same list: every record is already there, and the loop below would otherwise append to
        // the very list it is iterating.
        if( &from_attribute == &to_attribute && from == to )
        {
            return;
        }
        for( const auto& record : from_attribute.value( from ) )
        {
            add_unique( to_attribute, to, record );
        }
    }

    // Erases only the first equal record; since add_unique never stores duplicates, that is the
    // only one. The remaining records keep their order.
    template < typename Record >
    void remove_record( ListAttribute< Record >& attribute,
        orvane::index_t element,
        const Record& record )
    {
        attribute.modify_value( element, [&record]( orvane::CompactList< Record >& list ) {
            const auto found = std::find( list.begin(), list.end(), record );
            if( found != list.end() )
            {
                list.erase( found );
            }
        } );
    }

    /// Removes from the lists of the first `nb_elements` elements every
    /// record of the component whose element is listed.
    template < typename Record >
    void remove_listed_records( ListAttribute< Record >& attribute,
        orvane::index_t nb_elements,
        const orvane::uuid& component,
        const absl::flat_hash_set< orvane::index_t >& listed )
    {
        // Both the mesh id and the element index must match, so a record of another component with
        // a listed index stays.
        const auto is_listed = [&]( const Record& record ) {
            return record.mesh_id == component && listed.contains( record.element );
        };
        for( orvane::index_t element = 0; element < nb_elements; element++ )
        {
            const auto& list = attribute.value( element );
            // Lists without a match are skipped without calling modify_value, so they are not
            // rewritten. Example: component A, listed {4, 7}, list [(A,4), (B,7), (A,2)] becomes
            // [(B,7), (A,2)].
            if( std::none_of( list.begin(), list.end(), is_listed ) )
            {
                continue;
            }
            attribute.modify_value(
                element, [&]( orvane::CompactList< Record >& records ) {
                records.erase(
                    std::remove_if( records.begin(), records.end(), is_listed ),
                    records.end() );
            } );
        }
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        template < index_t dimension >
        class MacroInfo< dimension >::Impl
        {
        public:
            // Each vertex's input vertices; lives on the vertex manager.
            std::shared_ptr< ListAttribute< MeshVertex > > vertex_init_vertex;
            // Lives on the edge manager, under the same name as vertex_init_edge, which is on the
            // vertex manager.
            std::shared_ptr< ListAttribute< MeshEdge > > edge_init_edge;
            std::shared_ptr< ListAttribute< MeshEdge > > vertex_init_edge;

            ~Impl()
            {
                vertex_init_edge.reset();
                edge_init_edge.reset();
                vertex_init_vertex.reset();
            }
        };

        class MacroInfo3D::Impl
        {
        public:
            std::shared_ptr< ListAttribute< MeshPolygon > > facet_init_facet;
            std::shared_ptr< ListAttribute< MeshPolygon > > vertex_init_facet;
            std::shared_ptr< ListAttribute< uuid > > polyhedron_blocks;

            ~Impl()
            {
                polyhedron_blocks.reset();
                vertex_init_facet.reset();
                facet_init_facet.reset();
            }
        };

        // Impl starts with null attribute pointers; every reader dereferences them, so
        // create_macro_info_attributes must be called first.
        template < index_t dimension >
        MacroInfo< dimension >::MacroInfo() : impl_( std::make_unique< Impl >() )
        {
        }

        template < index_t dimension >
        MacroInfo< dimension >::~MacroInfo() = default;

        // The edge attribute is reached through solid.edges(), so the solid's edge table must
        // already exist.
        template < index_t dimension >
        void MacroInfo< dimension >::create_macro_info_attributes(
            const TetrahedralSolid< dimension >& solid )
        {
            impl_->vertex_init_vertex = find_or_create_list< MeshVertex >(
                solid.vertex_attribute_manager(), INIT_VERTEX_ID_ATTRIBUTE );
            impl_->edge_init_edge = find_or_create_list< MeshEdge >(
                solid.edges().edge_attribute_manager(), INIT_EDGE_ID_ATTRIBUTE );
            impl_->vertex_init_edge = find_or_create_list< MeshEdge >(
                solid.vertex_attribute_manager(), INIT_EDGE_ID_ATTRIBUTE );
        }

        template < index_t dimension >
        const CompactList< MeshVertex >& MacroInfo< dimension >::init_vertex_ids(
            index_t vertex ) const
        {
            return impl_->vertex_init_vertex->value( vertex );
        }

        template < index_t dimension >
        const CompactList< MeshEdge >& MacroInfo< dimension >::init_edge_ids(
            index_t edge ) const
        {
            return impl_->edge_init_edge->value( edge );
        }

        template < index_t dimension >
        const CompactList< MeshEdge >& MacroInfo< dimension >::vertex_init_edge_ids(
            index_t vertex ) const
        {
            return impl_->vertex_init_edge->value( vertex );
        }

        // Compares the mesh id only: a vertex whose list is [(A,3)] answers true for component A
        // whatever the 3 refers to.
        template < index_t dimension >
        bool MacroInfo< dimension >::has_init_vertex_component(
            index_t vertex, const uuid& component ) const
        {
            const auto& list = init_vertex_ids( vertex );
            return std::any_of( list.begin(), list.end(),
                [&component]( const MeshVertex& record ) {
                    return record.mesh_id == component;
                } );
        }

        // This Impl is separate from the base's; the builder reads facet and block attributes
        // through this one and vertex and edge attributes through the base's.
        MacroInfo3D::MacroInfo3D() : impl_( std::make_unique< Impl >() ) {}

        MacroInfo3D::~MacroInfo3D() = default;

        // The base call comes first so the vertex and edge attributes exist. Only the block
        // attribute is created with non-default properties; no update_after_* replay touches block
        // lists, and update_macro_block_ids is their only writer here.
        void MacroInfo3D::create_macro_info_attributes(
            const TetrahedralSolid< 3 >& solid )
        {
            MacroInfo< 3 >::create_macro_info_attributes( solid );
            impl_->facet_init_facet = find_or_create_list< MeshPolygon >(
                solid.facets().facet_attribute_manager(), INIT_FACET_ID_ATTRIBUTE );
            impl_->vertex_init_facet = find_or_create_list< MeshPolygon >(
                solid.vertex_attribute_manager(), INIT_FACET_ID_ATTRIBUTE );
            impl_->polyhedron_blocks = find_or_create_list< uuid >(
                solid.polyhedron_attribute_manager(), MACRO_BLOCK_ID_ATTRIBUTE,
                AttributeProperties{ true, false } );
        }

        const CompactList< MeshPolygon >& MacroInfo3D::init_facet_ids(
            index_t facet ) const
        {
            return impl_->facet_init_facet->value( facet );
        }

        const CompactList< MeshPolygon >& MacroInfo3D::vertex_init_facet_ids(
            index_t vertex ) const
        {
            return impl_->vertex_init_facet->value( vertex );
        }

        const CompactList< uuid >& MacroInfo3D::macro_block_ids(
            index_t tetrahedron ) const
        {
            return impl_->polyhedron_blocks->value( tetrahedron );
        }

        // Each edge-incident facet of a tetrahedron is given by local vertices and mapped to the
        // global facet index through a vertex lookup; value() presumes that facet exists. A facet
        // shared by two tetrahedra around the edge is reached twice, and try_emplace keeps the
        // first copy. Facets with empty lists get no key.
        absl::flat_hash_map< index_t, std::vector< MeshPolygon > >
            MacroInfo3D::init_facet_ids_around_edge(
                const EdgeVertices& edge_vertices,
                const TetrahedralSolid< 3 >& solid ) const
        {
            absl::flat_hash_map< index_t, std::vector< MeshPolygon > > result;
            for( const auto tetrahedron : solid.polyhedra_around_edge( edge_vertices ) )
            {
                for( const auto& facet :
                    solid.edge_incident_facets( tetrahedron, edge_vertices ) )
                {
                    const auto index =
                        solid.facets()
                            .facet_from_vertices(
                                solid.polyhedron_facet_vertices( facet ) )
                            .value();
                    const auto& list = init_facet_ids( index );
                    if( !list.empty() )
                    {
                        result.try_emplace( index, list.begin(), list.end() );
                    }
                }
            }
            return result;
        }

        bool MacroInfo3D::has_init_facet_around_edge( index_t tetrahedron,
            const EdgeVertices& edge_vertices,
            const TetrahedralSolid< 3 >& solid ) const
        {
            // An edge whose ends lack facet provenance cannot border such a facet, so empty ends
            // answer false before any walk.
            const auto& first = vertex_init_facet_ids( edge_vertices[0] );
            const auto& second = vertex_init_facet_ids( edge_vertices[1] );
            if( first.empty() || second.empty() )
            {
                return false;
            }
            // Intersection of the two ends' polygon lists, in the order of the first end.
            std::vector< MeshPolygon > common;
            for( const auto& record : first )
            {
                if( contains( second, record ) )
                {
                    common.push_back( record );
                }
            }
            if( common.empty() )
            {
                return false;
            }
            // The vertex list's quick test filters candidates. The facet (end0, end1, vertex) is
            // then looked up, and the first candidate whose facet has any provenance at all
            // answers true; an empty facet moves on to the next candidate. Example: ends share
            // (A,5), v1 lacks it and is skipped, v2 has it and facet {e0,e1,v2} holds [(A,5)], so
            // the result is true.
            const auto around = vertices_around_edge( solid, edge_vertices,
                solid.polyhedra_around_edge( edge_vertices, tetrahedron ) );
            for( const auto vertex : around )
            {
                const auto& list = vertex_init_facet_ids( vertex );
                const auto shares = std::any_of( common.begin(), common.end(),
                    [&list]( const MeshPolygon& record ) {
                        return contains( list, record );
                    } );
                if( !shares )
                {
                    continue;
                }
                const auto facet =
                    solid.facets()
                        .facet_from_vertices(
                            { edge_vertices[0], edge_vertices[1], vertex } )
                        .value();
                if( !init_facet_ids( facet ).empty() )
                {
                    return true;
                }
            }
            return false;
        }

        // Keeps a reference, so the MacroInfo must outlive the builder.
        template < index_t dimension >
        MacroInfoBuilder< dimension >::MacroInfoBuilder(
            MacroInfo< dimension >& macro_info )
            : macro_info_( macro_info )
        {
        }

        template < index_t dimension >
        MacroInfoBuilder< dimension >::~MacroInfoBuilder() = default;

        template < index_t dimension >
        void MacroInfoBuilder< dimension >::add_init_vertex_id(
            const uuid& component, index_t component_vertex, index_t vertex )
        {
            // Repeating the same call leaves the list unchanged.
            add_unique( *macro_info_.impl_->vertex_init_vertex, vertex,
                MeshVertex{ component, component_vertex } );
        }

        template < index_t dimension >
        void MacroInfoBuilder< dimension >::add_init_edge_id(
            const uuid& component, index_t component_edge, index_t edge )
        {
            add_unique( *macro_info_.impl_->edge_init_edge, edge,
                MeshEdge{ component, component_edge } );
        }

        template < index_t dimension >
        void MacroInfoBuilder< dimension >::add_vertices_init_edge_id(
            const uuid& component,
            index_t component_edge,
            absl::Span< const index_t > vertices )
        {
            // One record is built and reused; a vertex repeated in the span receives it once.
            const MeshEdge record{ component, component_edge };
            for( const auto vertex : vertices )
            {
                add_unique( *macro_info_.impl_->vertex_init_edge, vertex, record );
            }
        }

        // Merges each old vertex's vertex and curve-edge lists into the new vertex, in origin
        // order. An origin equal to the new vertex is skipped by add_all. NO_ID entries are
        // skipped and the loop continues past them.
        template < index_t dimension >
        void MacroInfoBuilder< dimension >::transfer_vertex_init_ids(
            const ElementEntry& vertices )
        {
            auto& impl = *macro_info_.impl_;
            for( const auto old_vertex : vertices.origins )
            {
                if( old_vertex == NO_ID )
                {
                    continue;
                }
                add_all( *impl.vertex_init_vertex, old_vertex,
                    *impl.vertex_init_vertex, vertices.element );
                add_all( *impl.vertex_init_edge, old_vertex,
                    *impl.vertex_init_edge, vertices.element );
            }
        }

        // solid_ is read on every call to turn edge and facet indices into vertices, so the
        // indices passed must be current in the solid.
        MacroInfoBuilder3D::MacroInfoBuilder3D(
            MacroInfo3D& macro_info, const BackgroundSolid& solid )
            : MacroInfoBuilder< 3 >( macro_info ),
              macro_info_3d_( macro_info ),
              solid_( solid )
        {
        }

        MacroInfoBuilder3D::~MacroInfoBuilder3D() = default;

        // First the ends of every edge, then every edge's own list; an end shared by two listed
        // edges gets the record once.
        void MacroInfoBuilder3D::add_edges_init_edge_id( const uuid& component,
            index_t component_edge,
            absl::Span< const index_t > edges )
        {
            for( const auto edge : edges )
            {
                const auto vertices = solid_.edges().edge_vertices( edge );
                add_vertices_init_edge_id( component, component_edge, vertices );
            }
            for( const auto edge : edges )
            {
                add_init_edge_id( component, component_edge, edge );
            }
        }

        // Each facet and every one of its vertices gets the same record, so vertex lists stay a
        // superset of the lists of their facets built this way.
        void MacroInfoBuilder3D::add_init_facet_id( const uuid& component,
            index_t component_polygon,
            absl::Span< const index_t > facets )
        {
            auto& impl = *macro_info_3d_.impl_;
            const MeshPolygon record{ component, component_polygon };
            for( const auto facet : facets )
            {
                add_unique( *impl.facet_init_facet, facet, record );
                for( const auto vertex : solid_.facets().facet_vertices( facet ) )
                {
                    add_unique( *impl.vertex_init_facet, vertex, record );
                }
            }
        }

        // Vertex lists lose the record even when another facet of the same polygon still touches
        // that vertex. Example: facets f1 and f2 on (A,5) share vertex v; removing from f1 also
        // removes (A,5) from v.
        void MacroInfoBuilder3D::remove_init_facet_id( const uuid& component,
            index_t component_polygon,
            index_t facet )
        {
            auto& impl = *macro_info_3d_.impl_;
            const MeshPolygon record{ component, component_polygon };
            remove_record( *impl.facet_init_facet, facet, record );
            for( const auto vertex : solid_.facets().facet_vertices( facet ) )
            {
                remove_record( *impl.vertex_init_facet, vertex, record );
            }
        }

        // Unlike remove_init_facet_id, this scans the whole solid, so it also catches records
        // reached through replayed edits. An empty span returns before the scans.
        void MacroInfoBuilder3D::remove_polygon_records(
            const uuid& component, absl::Span< const index_t > polygons )
        {
            if( polygons.empty() )
            {
                return;
            }
            // A hash set keeps each membership test constant time during the full scan.
            const absl::flat_hash_set< index_t > removed{ polygons.begin(),
                polygons.end() };
            const auto strip = [&component, &removed](
                                   CompactList< MeshPolygon >& list ) {
                list.erase( std::remove_if( list.begin(), list.end(),
                                [&component, &removed]( const MeshPolygon& record ) {
                                    return record.mesh_id == component
                                           && removed.contains( record.element );
                                } ),
                    list.end() );
            };
            const auto is_listed = [&component, &removed](
                                       const CompactList< MeshPolygon >& list ) {
                return std::any_of( list.begin(), list.end(),
                    [&component, &removed]( const MeshPolygon& record ) {
                        return record.mesh_id == component
                               && removed.contains( record.element );
                    } );
            };
            auto& impl = *macro_info_3d_.impl_;
            // Bounded by the attribute's own size rather than a count from the solid.
            for( index_t facet = 0; facet < impl.facet_init_facet->size(); facet++ )
            {
                // strip runs only where a match exists, so unmatched lists are not rewritten.
                if( is_listed( impl.facet_init_facet->value( facet ) ) )
                {
                    impl.facet_init_facet->modify_value( facet, strip );
                }
            }
            for( index_t vertex = 0; vertex < impl.vertex_init_facet->size(); vertex++ )
            {
                if( is_listed( impl.vertex_init_facet->value( vertex ) ) )
                {
                    impl.vertex_init_facet->modify_value( vertex, strip );
                }
            }
        }

        // Vertex and edge attributes live in the base Impl, reached through macro_info(); the
        // scans are bounded by the solid's current edge and vertex counts.
        void MacroInfoBuilder3D::remove_edge_records( const uuid& component,
            absl::Span< const index_t > component_edges )
        {
            if( component_edges.empty() )
            {
                return;
            }
            const absl::flat_hash_set< index_t > listed(
                component_edges.begin(), component_edges.end() );
            auto& impl = *macro_info().impl_;
            remove_listed_records(
                *impl.edge_init_edge, solid_.edges().nb_edges(), component, listed );
            remove_listed_records(
                *impl.vertex_init_edge, solid_.nb_vertices(), component, listed );
        }

        // Base transfer covers vertex and curve-edge lists; the polygon lists are added here in
        // the same origin order.
        void MacroInfoBuilder3D::update_vertex( const ElementEntry& vertices )
        {
            transfer_vertex_init_ids( vertices );
            auto& attribute = *macro_info_3d_.impl_->vertex_init_facet;
            for( const auto old_vertex : vertices.origins )
            {
                if( old_vertex != NO_ID )
                {
                    add_all(
                        attribute, old_vertex, attribute, vertices.element );
                }
            }
        }

        void MacroInfoBuilder3D::update_vertices(
            absl::Span< const ElementEntry > vertices )
        {
            for( const auto& origins : vertices )
            {
                update_vertex( origins );
            }
        }

        // An old edge equal to the new one has nothing to add. Both ends of the new edge receive
        // every curve-edge record, so vertex lists stay consistent with the edges built from them.
        void MacroInfoBuilder3D::update_edge( const ElementOrigin& edge )
        {
            if( edge.old_element == NO_ID || edge.old_element == edge.new_element )
            {
                return;
            }
            auto& impl = *macro_info().impl_;
            const auto vertices = solid_.edges().edge_vertices( edge.new_element );
            // Copied first: the additions below may be to the same list.
            const auto records = impl.edge_init_edge->value( edge.old_element );
            for( const auto& record : records )
            {
                add_unique( *impl.edge_init_edge, edge.new_element, record );
                add_unique( *impl.vertex_init_edge, vertices[0], record );
                add_unique( *impl.vertex_init_edge, vertices[1], record );
            }
        }

        void MacroInfoBuilder3D::update_edges( absl::Span< const ElementOrigin > edges )
        {
            for( const auto& origin : edges )
            {
                update_edge( origin );
            }
        }

        // The first NO_ID ends the record's list: origins [3, NO_ID, 8] replay only edge 3.
        void MacroInfoBuilder3D::update_edges(
            absl::Span< const ElementEntry > edges )
        {
            for( const auto& origins : edges )
            {
                for( const auto old_edge : origins.origins )
                {
                    if( old_edge == NO_ID )
                    {
                        break;
                    }
                    update_edge( { origins.element, old_edge } );
                }
            }
        }

        // NO_ID and self-origins are rejected here, so callers may pass them.
        void MacroInfoBuilder3D::update_facet( const ElementOrigin& facet )
        {
            if( facet.old_element == NO_ID
                || facet.old_element == facet.new_element )
            {
                return;
            }
            auto& impl = *macro_info_3d_.impl_;
            const auto& records = impl.facet_init_facet->value( facet.old_element );
            // An old facet with no provenance returns before the vertex lookup of the new facet.
            if( records.empty() )
            {
                return;
            }
            const auto vertices = solid_.facets().facet_vertices( facet.new_element );
            for( const auto& record : records )
            {
                add_unique( *impl.facet_init_facet, facet.new_element, record );
                for( const auto vertex : vertices )
                {
                    add_unique( *impl.vertex_init_facet, vertex, record );
                }
            }
        }

        void MacroInfoBuilder3D::update_facets(
            absl::Span< const ElementOrigin > facets )
        {
            for( const auto& origin : facets )
            {
                update_facet( origin );
            }
        }

        // No early break: every origin is passed on, and update_facet rejects NO_ID and the new
        // facet itself.
        void MacroInfoBuilder3D::update_facets(
            absl::Span< const ElementEntry > facets )
        {
            for( const auto& origins : facets )
            {
                for( const auto old_facet : origins.origins )
                {
                    update_facet( { origins.element, old_facet } );
                }
            }
        }

        // Copies the old tetrahedron's block list into the new one without duplicates.
        void MacroInfoBuilder3D::update_macro_block_ids(
            const ElementOrigin& tetrahedra )
        {
            if( tetrahedra.old_element == NO_ID
                || tetrahedra.old_element == tetrahedra.new_element )
            {
                return;
            }
            auto& attribute = *macro_info_3d_.impl_->polyhedron_blocks;
            add_all( attribute, tetrahedra.old_element, attribute,
                tetrahedra.new_element );
        }

        // Facets first, then edges; the two write separate attributes.
        void MacroInfoBuilder3D::update_after_split(
            const SolidSplitTetrahedronInfo& split )
        {
            update_facets( split.facets );
            update_edges( split.edges );
        }

        void MacroInfoBuilder3D::update_after_split(
            const SolidSplitFacetInfo& split )
        {
            update_facets( split.facets );
            update_edges( split.edges );
        }

        // The three facet groups first, then the three edge groups in the same order.
        void MacroInfoBuilder3D::update_after_split_edge(
            const SolidSplitEdgeInfo& split )
        {
            update_facets( split.first_facets );
            update_facets( split.second_facets );
            update_facets( split.created_facets );
            update_edges( split.first_edges );
            update_edges( split.second_edges );
            update_edges( split.created_edges );
        }

        // The single entry lists every merged vertex as an origin of the new vertex; if the new
        // vertex is among them, add_all skips it.
        void MacroInfoBuilder3D::update_after_collapse_edge(
            const SolidCollapseEdgeInfo& collapse )
        {
            update_facets( collapse.facets );
            update_edges( collapse.edges );
            update_vertices( { ElementEntry{
                collapse.new_vertex, collapse.merged_vertices } } );
        }

        // Member templates are defined only in this file, so only dimension 3 is instantiated and
        // available to other files.
        template class MacroInfo< 3 >;
        template class MacroInfoBuilder< 3 >;
    } // namespace internal
} // namespace orvane
