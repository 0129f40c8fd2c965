/*
 * Answers topology queries for a volumetric mesh from one of two sources. When
 * set_tetrahedra_storage has declared flat arrays, every polyhedron is read as a tetrahedron
 * straight from them. Otherwise each read goes through the implementation's pure virtual getters.
 * The public queries add range asserts on top, turn NO_ID into an empty optional, and convert
 * facet-local indices to polyhedron-local and then global ones. Impl holds the polyhedron
 * attribute manager and the edge and facet tables, which enable_edges and enable_facets build
 * once; edges() and facets() throw until then, and vertices_deleted renumbers the tables before
 * VertexSet handles the deletion.
 */
#include <openorvane/mesh/solid_mesh.hpp>

#include <algorithm>
#include <array>

#include <openorvane/basic/assert.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/solid_mesh_builder.hpp>

namespace orvane
{
    // Keeps the state that is not topology: the attribute manager and two owning pointers, where a
    // null pointer means the table is not enabled.
    template < index_t dimension >
    class SolidMesh< dimension >::Impl
    {
    public:
        Impl() = default;

        AttributeManager& polyhedron_attribute_manager()
        {
            return polyhedron_attribute_manager_;
        }

        // Returns the owning pointer by reference so that enable_edges can install a table in
        // place and vertices_deleted can test it and update it.
        std::unique_ptr< SolidEdges< dimension > >& edges()
        {
            return edges_;
        }

        std::unique_ptr< SolidFacets< dimension > >& facets()
        {
            return facets_;
        }

    private:
        // Holds the attributes attached to polyhedra, reached through
        // polyhedron_attribute_manager().
        AttributeManager polyhedron_attribute_manager_;
        // The two tables live in separate objects so that enabling one may
        // run while the other is being enabled on another thread.
        std::unique_ptr< SolidEdges< dimension > > edges_;
        std::unique_ptr< SolidFacets< dimension > > facets_;
    };

    template < index_t dimension >
    SolidMesh< dimension >::SolidMesh() : impl_( std::make_unique< Impl >() )
    {
    }

    // The source gets a fresh empty Impl instead of a null one, so calls that dereference impl_
    // (attribute manager, enable_*, are_*_enabled) still work on the moved-from solid.
    template < index_t dimension >
    SolidMesh< dimension >::SolidMesh( SolidMesh&& other ) noexcept
        : VertexSet( std::move( other ) ),
          impl_( std::exchange( other.impl_, std::make_unique< Impl >() ) )
    {
    }

    template < index_t dimension >
    SolidMesh< dimension >& SolidMesh< dimension >::operator=(
        SolidMesh&& other ) noexcept
    {
        VertexSet::operator=( std::move( other ) );
        // As in the move constructor: this solid's old Impl and its tables are destroyed, and the
        // source gets a new empty Impl.
        impl_ = std::exchange( other.impl_, std::make_unique< Impl >() );
        return *this;
    }

    template < index_t dimension >
    SolidMesh< dimension >::~SolidMesh() = default;

    template < index_t dimension >
    std::unique_ptr< SolidMesh< dimension > > SolidMesh< dimension >::create()
    {
        // The default implementation is looked up by the type name, e.g. "SolidMesh3D" for
        // dimension 3.
        return create( MeshFactory::default_impl( type_name_static() ) );
    }

    template < index_t dimension >
    std::unique_ptr< SolidMesh< dimension > > SolidMesh< dimension >::create(
        const MeshImpl& impl )
    {
        return detail::create_mesh< SolidMesh< dimension > >( impl );
    }

    template < index_t dimension >
    MeshType SolidMesh< dimension >::type_name_static()
    {
        // Concatenates the prefix, the dimension and "D"; dimension 3 gives "SolidMesh3D".
        return MeshType{ absl::StrCat( "SolidMesh", dimension, "D" ) };
    }

    template < index_t dimension >
    std::unique_ptr< SolidMesh< dimension > > SolidMesh< dimension >::clone()
        const
    {
        // The clone starts empty with the same implementation name, and the builder then copies
        // this solid into it; the builder must wrap the clone before copy is called.
        auto clone = create( this->impl_name() );
        auto builder = SolidMeshBuilder< dimension >::create( *clone );
        builder->copy( *this );
        return clone;
    }

    template < index_t dimension >
    index_t SolidMesh< dimension >::nb_polyhedra() const
    {
        // With declared storage the count is derived from the array size, e.g. 20 indices give 5
        // tetrahedra, and no virtual call is made.
        if( tetrahedra_vertices_ != nullptr )
        {
            return static_cast< index_t >( tetrahedra_vertices_->size() / 4 );
        }
        return get_nb_polyhedra();
    }

    template < index_t dimension >
    local_index_t SolidMesh< dimension >::nb_polyhedron_vertices(
        index_t polyhedron_id ) const
    {
        // Every declared polyhedron is a tetrahedron, so the count is 4 without reading anything.
        if( tetrahedra_vertices_ != nullptr )
        {
            return 4;
        }
        return get_nb_polyhedron_vertices( polyhedron_id );
    }

    template < index_t dimension >
    local_index_t SolidMesh< dimension >::nb_polyhedron_facets(
        index_t polyhedron_id ) const
    {
        return read_nb_facets( polyhedron_id );
    }

    template < index_t dimension >
    local_index_t SolidMesh< dimension >::nb_polyhedron_facet_vertices(
        const PolyhedronFacet& polyhedron_facet ) const
    {
        return read_nb_facet_vertices( polyhedron_facet );
    }

    template < index_t dimension >
    index_t SolidMesh< dimension >::polyhedron_vertex(
        const PolyhedronVertex& polyhedron_vertex ) const
    {
        ORVANE_ASSERT( polyhedron_vertex.polyhedron_id < nb_polyhedra()
                           && polyhedron_vertex.vertex_id
                                  < get_nb_polyhedron_vertices(
                                      polyhedron_vertex.polyhedron_id ),
            "[SolidMesh::polyhedron_vertex] Polyhedron vertex (",
            polyhedron_vertex.polyhedron_id, ", ", polyhedron_vertex.vertex_id,
            ") out of range (", nb_polyhedra(), " polyhedra)" );
        return read_vertex( polyhedron_vertex );
    }

    template < index_t dimension >
    PolyhedronVertices SolidMesh< dimension >::polyhedron_vertices(
        index_t polyhedron_id ) const
    {
        if( tetrahedra_vertices_ != nullptr )
        {
            // Widening to size_t before multiplying keeps 4 * id from overflowing index_t;
            // polyhedron 2 takes entries 8 to 11.
            const auto* first =
                tetrahedra_vertices_->data() + 4 * std::size_t{ polyhedron_id };
            return PolyhedronVertices( first, first + 4 );
        }
        // General path: one read per local vertex, in local order.
        const auto nb_vertices = nb_polyhedron_vertices( polyhedron_id );
        PolyhedronVertices vertices( nb_vertices );
        for( local_index_t v = 0; v < nb_vertices; v++ )
        {
            vertices[v] = read_vertex( { polyhedron_id, v } );
        }
        return vertices;
    }

    template < index_t dimension >
    PolyhedronVertex SolidMesh< dimension >::polyhedron_facet_vertex_id(
        const PolyhedronFacetVertex& polyhedron_facet_vertex ) const
    {
        // The polyhedron stays the same; only the facet-local vertex index is mapped to the
        // polyhedron-local one.
        return { polyhedron_facet_vertex.polyhedron_facet.polyhedron_id,
            read_facet_vertex_id( polyhedron_facet_vertex ) };
    }

    template < index_t dimension >
    index_t SolidMesh< dimension >::polyhedron_facet_vertex(
        const PolyhedronFacetVertex& polyhedron_facet_vertex ) const
    {
        return read_vertex(
            polyhedron_facet_vertex_id( polyhedron_facet_vertex ) );
    }

    template < index_t dimension >
    PolyhedronFacetVertices SolidMesh< dimension >::polyhedron_facet_vertices(
        const PolyhedronFacet& polyhedron_facet ) const
    {
        ORVANE_ASSERT( polyhedron_facet.polyhedron_id < nb_polyhedra()
                           && polyhedron_facet.facet_id
                                  < read_nb_facets(
                                      polyhedron_facet.polyhedron_id ),
            "[SolidMesh::polyhedron_facet_vertices] Polyhedron facet (",
            polyhedron_facet.polyhedron_id, ", ", polyhedron_facet.facet_id,
            ") out of range (", nb_polyhedra(), " polyhedra)" );
        if( tetrahedra_vertices_ != nullptr )
        {
            // For a tetrahedron stored as [a, b, c, d], facet 0 takes local vertices {1, 3, 2} and
            // gives {b, d, c}.
            const auto vertices = stored_facet_vertices( polyhedron_facet );
            return PolyhedronFacetVertices( vertices.begin(), vertices.end() );
        }
        const auto nb_vertices =
            read_nb_facet_vertices( polyhedron_facet );
        PolyhedronFacetVertices vertices( nb_vertices );
        for( local_index_t v = 0; v < nb_vertices; v++ )
        {
            // Each entry goes facet-local to polyhedron-local to global through
            // polyhedron_facet_vertex.
            vertices[v] = polyhedron_facet_vertex( { polyhedron_facet, v } );
        }
        return vertices;
    }

    template < index_t dimension >
    PolyhedronFacetsVertices SolidMesh< dimension >::polyhedron_facets_vertices(
        index_t polyhedron_id ) const
    {
        const auto nb_facets = nb_polyhedron_facets( polyhedron_id );
        PolyhedronFacetsVertices facets( nb_facets );
        for( local_index_t f = 0; f < nb_facets; f++ )
        {
            facets[f] = polyhedron_facet_vertices( { polyhedron_id, f } );
        }
        return facets;
    }

    template < index_t dimension >
    EdgeVertices SolidMesh< dimension >::polyhedron_facet_edge_vertices(
        const PolyhedronFacetEdge& polyhedron_facet_edge ) const
    {
        const auto& facet = polyhedron_facet_edge.polyhedron_facet;
        if( tetrahedra_vertices_ != nullptr )
        {
            const auto vertices = stored_facet_vertices( facet );
            const auto edge = polyhedron_facet_edge.edge_id;
            // Edge k joins listed vertex k to vertex k + 1 modulo 3; with facet 0 of [a, b, c, d],
            // edge 2 gives {c, b}.
            return { vertices[edge], vertices[( edge + 1 ) % 3] };
        }
        const auto nb_vertices = read_nb_facet_vertices( facet );
        const auto edge = polyhedron_facet_edge.edge_id;
        // Wraps with the facet's own size, so on a quadrilateral facet edge 3 gives vertices 3 and
        // 0.
        const auto next = static_cast< local_index_t >( ( edge + 1 ) % nb_vertices );
        return { polyhedron_facet_vertex( { facet, edge } ),
            polyhedron_facet_vertex( { facet, next } ) };
    }

    template < index_t dimension >
    std::optional< index_t > SolidMesh< dimension >::polyhedron_adjacent(
        const PolyhedronFacet& polyhedron_facet ) const
    {
        const auto adjacent = read_adjacent( polyhedron_facet );
        // The stored NO_ID marker for an unset adjacency becomes an empty optional.
        if( adjacent == NO_ID )
        {
            return std::nullopt;
        }
        return adjacent;
    }

    template < index_t dimension >
    std::optional< PolyhedronFacet >
        SolidMesh< dimension >::polyhedron_adjacent_facet(
            const PolyhedronFacet& polyhedron_facet ) const
    {
        const auto adjacent = read_adjacent( polyhedron_facet );
        // A stored adjacent index that is not a valid polyhedron index gives an empty result
        // before anything of the adjacent polyhedron is read.
        if( adjacent >= nb_polyhedra() )
        {
            return std::nullopt;
        }
        if( tetrahedra_vertices_ != nullptr )
        {
            // The same search on the declared arrays, without building a
            // vertex list per facet.
            const auto sorted_facet = [this]( const PolyhedronFacet& facet ) {
                auto vertices = stored_facet_vertices( facet );
                std::sort( vertices.begin(), vertices.end() );
                return vertices;
            };
            const auto vertices = sorted_facet( polyhedron_facet );
            // The first of the four facets of the adjacent tetrahedron with the same sorted triple
            // wins; when none matches the result is empty.
            for( local_index_t f = 0; f < 4; f++ )
            {
                if( sorted_facet( { adjacent, f } ) == vertices )
                {
                    return PolyhedronFacet{ adjacent, f };
                }
            }
            return std::nullopt;
        }
        auto vertices = polyhedron_facet_vertices( polyhedron_facet );
        std::sort( vertices.begin(), vertices.end() );
        // General path: the facet count of the adjacent polyhedron is read, every facet is sorted
        // the same way, and the first equal one is returned.
        for( local_index_t f = 0; f < nb_polyhedron_facets( adjacent ); f++ )
        {
            auto other = polyhedron_facet_vertices( { adjacent, f } );
            std::sort( other.begin(), other.end() );
            if( other == vertices )
            {
                return PolyhedronFacet{ adjacent, f };
            }
        }
        return std::nullopt;
    }

    template < index_t dimension >
    bool SolidMesh< dimension >::is_polyhedron_facet_on_border(
        const PolyhedronFacet& polyhedron_facet ) const
    {
        // A facet counts as border exactly when its stored adjacency is NO_ID.
        return read_adjacent( polyhedron_facet ) == NO_ID;
    }

    template < index_t dimension >
    BoundingBox< dimension > SolidMesh< dimension >::bounding_box() const
    {
        BoundingBox< dimension > box;
        // Every vertex, isolated ones included, is added to the box, so an empty mesh returns a
        // box with no point added.
        for( index_t v = 0; v < this->nb_vertices(); v++ )
        {
            box.add_point( get_point( v ) );
        }
        return box;
    }

    template < index_t dimension >
    std::optional< PolyhedronVertex >
        SolidMesh< dimension >::polyhedron_around_vertex(
            index_t vertex_id ) const
    {
        const auto stored = get_polyhedron_around_vertex( vertex_id );
        // Isolation is decided only by the polyhedron id of the stored PolyhedronVertex being
        // NO_ID.
        if( stored.polyhedron_id == NO_ID )
        {
            return std::nullopt;
        }
        return stored;
    }

    template < index_t dimension >
    bool SolidMesh< dimension >::is_vertex_isolated( index_t vertex_id ) const
    {
        return get_polyhedron_around_vertex( vertex_id ).polyhedron_id == NO_ID;
    }

    template < index_t dimension >
    Point< dimension > SolidMesh< dimension >::edge_barycenter(
        const EdgeVertices& edge_vertices ) const
    {
        // The midpoint of the two ends.
        return ( get_point( edge_vertices[0] ) + get_point( edge_vertices[1] ) )
               / 2.;
    }

    template < index_t dimension >
    Point< dimension > SolidMesh< dimension >::polyhedron_barycenter(
        index_t polyhedron_id ) const
    {
        Point< dimension > barycenter;
        const auto nb_vertices = nb_polyhedron_vertices( polyhedron_id );
        for( local_index_t v = 0; v < nb_vertices; v++ )
        {
            barycenter += get_point( read_vertex( { polyhedron_id, v } ) );
        }
        // The plain mean of the corner points; corners with x equal to 0, 0, 0 and 4 give x = 1.
        return barycenter / static_cast< double >( nb_vertices );
    }

    template < index_t dimension >
    Point< dimension > SolidMesh< dimension >::polyhedron_facet_barycenter(
        const PolyhedronFacet& polyhedron_facet ) const
    {
        Point< dimension > barycenter;
        // Goes through polyhedron_facet_vertices, so it works on both storage paths and keeps that
        // method's range assert.
        const auto vertices = polyhedron_facet_vertices( polyhedron_facet );
        for( const auto vertex : vertices )
        {
            barycenter += get_point( vertex );
        }
        return barycenter / static_cast< double >( vertices.size() );
    }

    template < index_t dimension >
    AttributeManager& SolidMesh< dimension >::polyhedron_attribute_manager() const
    {
        return impl_->polyhedron_attribute_manager();
    }

    template < index_t dimension >
    void SolidMesh< dimension >::enable_edges() const
    {
        auto& edges = impl_->edges();
        // Already enabled: the existing table is kept and nothing is rebuilt.
        if( edges )
        {
            return;
        }
        // Built into a local table and moved in only at the end, so are_edges_enabled stays false
        // during the build and the stored pointer never refers to a partly filled table.
        auto table = std::make_unique< SolidEdges< dimension > >();
        SolidEdgesBuilder< dimension > builder{ *table };
        for( index_t p = 0; p < nb_polyhedra(); p++ )
        {
            for( local_index_t f = 0; f < nb_polyhedron_facets( p ); f++ )
            {
                const PolyhedronFacet facet{ p, f };
                const auto nb_facet_vertices =
                    read_nb_facet_vertices( facet );
                // Each facet edge is passed to the builder, so an edge shared by several facets is
                // visited once per facet; a lone tetrahedron makes 12 calls for its 6 edges.
                for( local_index_t e = 0; e < nb_facet_vertices; e++ )
                {
                    builder.find_or_create_edge(
                        polyhedron_facet_edge_vertices( { facet, e } ) );
                }
            }
        }
        edges = std::move( table );
    }

    template < index_t dimension >
    bool SolidMesh< dimension >::are_edges_enabled() const
    {
        return impl_->edges() != nullptr;
    }

    template < index_t dimension >
    const SolidEdges< dimension >& SolidMesh< dimension >::edges() const
    {
        ORVANE_EXCEPTION( are_edges_enabled(),
            "[SolidMesh::edges] Edges should be enabled before accessing them" );
        return *impl_->edges();
    }

    template < index_t dimension >
    void SolidMesh< dimension >::enable_facets() const
    {
        auto& facets = impl_->facets();
        if( facets )
        {
            return;
        }
        // The facet table is constructed from this solid itself.
        facets = std::make_unique< SolidFacets< dimension > >( *this );
    }

    template < index_t dimension >
    void SolidMesh< dimension >::vertices_deleted(
        const std::vector< bool >& to_delete, const OldToNew& old2new )
    {
        // Only enabled tables are renumbered with old2new, and this happens before
        // VertexSet::vertices_deleted runs on the same mapping.
        if( auto& edges = impl_->edges() )
        {
            SolidEdgesBuilder< dimension >{ *edges }.update_edge_vertices(
                old2new );
        }
        if( auto& facets = impl_->facets() )
        {
            SolidFacetsBuilder< dimension >{ *facets, *this }
                .update_facet_vertices( old2new );
        }
        VertexSet::vertices_deleted( to_delete, old2new );
    }

    template < index_t dimension >
    std::unique_ptr< SolidEdges< dimension > >&
        SolidMesh< dimension >::edges_storage() const
    {
        // Hands out the owning pointer itself, so a caller can reset or replace the table rather
        // than only read it.
        return impl_->edges();
    }

    template < index_t dimension >
    std::unique_ptr< SolidFacets< dimension > >&
        SolidMesh< dimension >::facets_storage() const
    {
        return impl_->facets();
    }

    template < index_t dimension >
    bool SolidMesh< dimension >::are_facets_enabled() const
    {
        return impl_->facets() != nullptr;
    }

    template < index_t dimension >
    const SolidFacets< dimension >& SolidMesh< dimension >::facets() const
    {
        // Throws when enable_facets has not been called, instead of dereferencing a null table.
        ORVANE_EXCEPTION( are_facets_enabled(),
            "[SolidMesh::facets] Facets should be enabled before accessing "
            "them" );
        return *impl_->facets();
    }

    // Explicit instantiation for dimension 3, the only one in this file.
    template class SolidMesh< 3 >;
} // namespace orvane
