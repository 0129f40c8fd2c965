/*
 * Reads the provenance attributes of a background solid through five shared handles found once at
 * construction, then answers per-element lookups and two facet-neighbourhood queries.
 * facets_around_vertex and facets_around_edge both go through add_listed_facet, which maps a
 * tetrahedron's facet to the solid's facet table and keeps it only when its init_facet_id list is
 * non-empty. Each result is then sorted and deduplicated, since a facet shared by two tetrahedra
 * is met once per tetrahedron.
 */
#include <explicit/background_provenance.hpp>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

namespace orvane
{
    namespace internal
    {
        namespace
        {
            // The exact names the attributes are looked up by; a solid whose attributes carry
            // other names makes the constructor throw.
            constexpr const char* INIT_VERTEX = "init_vertex_id";
            constexpr const char* INIT_EDGE = "init_edge_id";
            constexpr const char* INIT_FACET = "init_facet_id";

            // Sorting must come first because std::unique only drops adjacent repeats: {5, 2, 5,
            // 3} becomes {2, 3, 5, 5} and then {2, 3, 5}.
            void sort_unique( std::vector< index_t >& values )
            {
                std::sort( values.begin(), values.end() );
                values.erase( std::unique( values.begin(), values.end() ), values.end() );
            }
        } // namespace

        BackgroundProvenance::BackgroundProvenance(
            const TetrahedralSolid< 3 >& solid )
            : solid_( solid )
        {
            // Every handle is set here; the accessors below dereference them without checking.
            auto& vertices = solid.vertex_attribute_manager();
            vertex_init_vertex_ =
                vertices.find_attribute< CompactList< MeshVertex > >( INIT_VERTEX );
            vertex_init_edge_ =
                vertices.find_attribute< CompactList< MeshEdge > >( INIT_EDGE );
            vertex_init_facet_ =
                vertices.find_attribute< CompactList< MeshPolygon > >( INIT_FACET );
            edge_init_edge_ =
                solid.edges().edge_attribute_manager().find_attribute<
                    CompactList< MeshEdge > >( INIT_EDGE );
            facet_init_facet_ =
                solid.facets().facet_attribute_manager().find_attribute<
                    CompactList< MeshPolygon > >( INIT_FACET );
        }

        BackgroundProvenance::~BackgroundProvenance() = default;

        const CompactList< MeshVertex >& BackgroundProvenance::init_vertex_ids(
            index_t vertex ) const
        {
            return vertex_init_vertex_->value( vertex );
        }

        const CompactList< MeshEdge >& BackgroundProvenance::vertex_init_edge_ids(
            index_t vertex ) const
        {
            return vertex_init_edge_->value( vertex );
        }

        const CompactList< MeshPolygon >&
            BackgroundProvenance::vertex_init_facet_ids( index_t vertex ) const
        {
            return vertex_init_facet_->value( vertex );
        }

        const CompactList< MeshEdge >& BackgroundProvenance::init_edge_ids(
            index_t edge ) const
        {
            return edge_init_edge_->value( edge );
        }

        const CompactList< MeshPolygon >& BackgroundProvenance::init_facet_ids(
            index_t facet ) const
        {
            return facet_init_facet_->value( facet );
        }

        std::optional< index_t > BackgroundProvenance::edge_from_vertices(
            const std::array< index_t, 2 >& vertices ) const
        {
            // An empty optional when the edge table holds no edge joining the two vertices.
            return solid_.edges().edge_from_vertices( { vertices[0], vertices[1] } );
        }

        bool BackgroundProvenance::is_provenance_included(
            index_t moved, index_t kept ) const
        {
            // Short-circuits, so the edge and facet lists are compared only when the vertex lists
            // pass. An empty list on the moved side always passes, so a moved vertex with no
            // provenance counts as included in any kept vertex.
            return detail::are_records_included(
                       init_vertex_ids( moved ), init_vertex_ids( kept ) )
                   && detail::are_records_included( vertex_init_edge_ids( moved ),
                       vertex_init_edge_ids( kept ) )
                   && detail::are_records_included( vertex_init_facet_ids( moved ),
                       vertex_init_facet_ids( kept ) );
        }

        void BackgroundProvenance::add_listed_facet(
            const PolyhedronFacet& facet, std::vector< index_t >& listed ) const
        {
            // The call to .value() throws std::bad_optional_access when the tetrahedron's facet is
            // absent from the facet table.
            const auto index =
                solid_.facets()
                    .facet_from_vertices( solid_.polyhedron_facet_vertices( facet ) )
                    .value();
            // An empty init_facet_id list means the facet lies on no input polygon.
            if( !facet_init_facet_->value( index ).empty() )
            {
                listed.push_back( index );
            }
        }

        std::vector< index_t > BackgroundProvenance::facets_around_vertex(
            index_t vertex ) const
        {
            std::vector< index_t > result;
            for( const auto& around : solid_.polyhedra_around_vertex( vertex ) )
            {
                // Skipping f equal to the vertex's local index keeps the three facets that contain
                // the vertex.
                for( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    // Facet f of a tetrahedron is the one opposite its
                    // vertex f.
                    if( f != around.vertex_id )
                    {
                        add_listed_facet( { around.polyhedron_id, f }, result );
                    }
                }
            }
            // Tetrahedra around the vertex share facets, so one index can be appended several
            // times; only one copy of each is kept.
            sort_unique( result );
            return result;
        }

        std::vector< index_t > BackgroundProvenance::facets_around_edge(
            const std::array< index_t, 2 >& edge ) const
        {
            std::vector< index_t > result;
            for( const auto tetrahedron :
                solid_.polyhedra_around_edge( { edge[0], edge[1] } ) )
            {
                for( const auto& facet : solid_.edge_incident_facets(
                         tetrahedron, { edge[0], edge[1] } ) )
                {
                    add_listed_facet( facet, result );
                }
            }
            sort_unique( result );
            return result;
        }
    } // namespace internal
} // namespace orvane
