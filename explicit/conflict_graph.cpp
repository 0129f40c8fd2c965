/*
 * Records which mesh elements conflict, as a graph with one vertex per element involved. The
 * constructor stores each mesh's element count by uuid; `find_or_create_vertex` creates a vertex
 * on first use and records its element, so `element(vertex)` maps back. `add_conflict` joins two
 * elements at most once, and `merge` replays another graph's edges into this one. Every lookup
 * needs a mesh the constructor was given.
 */
#include <explicit/conflict_graph.hpp>

#include <stdexcept>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

namespace
{
    const std::string SURFACE{ "Surface" };
    const std::string LINE{ "Line" };
    const std::string CORNER{ "Corner" };
} // namespace

namespace orvane
{
    namespace internal
    {
        ConflictGraph::ConflictGraph( const ModelerMeshes& meshes )
            : graph_( Graph::create() ),
              builder_( GraphBuilder::create( *graph_ ) ),
              cme_( graph_->vertex_attribute_manager()
                        .find_or_create_attribute< VariableAttribute,
                            ComponentMeshElement >( "cme_attribute",
                            ComponentMeshElement{
                                ComponentID{ ComponentType{ "undefined" }, uuid{} },
                                NO_ID } ) )
        {
            // Only the counts are stored here: they bound the element indices, and no table gets
            // vertex entries until one of its elements needs a vertex.
            for( const auto* surface : meshes.surfaces )
            {
                surface_tables_[surface->id()].nb_elements = surface->nb_polygons();
            }
            for( const auto* curve : meshes.curves )
            {
                line_tables_[curve->id()].nb_elements = curve->nb_edges();
            }
            for( const auto* points : meshes.point_sets )
            {
                corner_tables_[points->id()].nb_elements = points->nb_vertices();
            }
        }

        ConflictGraph::~ConflictGraph() = default;

        const ConflictGraph::ElementTable& ConflictGraph::table(
            const ComponentMeshElement& element ) const
        {
            const auto& type = element.component_id.type().get();
            // Any type other than "Surface" or "Line" is looked up among the corner tables.
            const auto& tables = type == SURFACE ? surface_tables_
                                 : type == LINE  ? line_tables_
                                                 : corner_tables_;
            // `at` throws std::out_of_range for a uuid the constructor never saw.
            const auto& table = tables.at( element.component_id.id() );
            if( element.element >= table.nb_elements )
            {
                throw std::out_of_range{ "[ConflictGraph] Element beyond its mesh" };
            }
            return table;
        }

        index_t ConflictGraph::element_vertex( const ComponentMeshElement& element ) const
        {
            const auto& table = this->table( element );
            // An empty table means no element of this mesh has a vertex yet, so the answer is
            // NO_ID without allocating the table.
            return table.vertices.empty() ? NO_ID : table.vertices[element.element];
        }

        index_t ConflictGraph::find_or_create_vertex( const ComponentMeshElement& element )
        {
            // The lookup is shared with the const `element_vertex`; the table is a member of this
            // non-const graph, so writing through it changes only this graph.
            auto& table = const_cast< ElementTable& >( this->table( element ) );
            if( table.vertices.empty() )
            {
                // The first vertex of a mesh fills its whole table at once: a surface of 500
                // polygons gets 500 NO_ID entries, and later elements of that mesh just index into
                // it.
                table.vertices.assign( table.nb_elements, NO_ID );
            }
            auto& entry = table.vertices[element.element];
            if( entry == NO_ID )
            {
                entry = builder_->create_vertex();
                cme_->set_value( entry, element );
            }
            return entry;
        }

        void ConflictGraph::add_conflict(
            const ComponentMeshElement& first, const ComponentMeshElement& second )
        {
            const auto v0 = find_or_create_vertex( first );
            const auto v1 = find_or_create_vertex( second );
            // Both vertices exist before this check, so an element paired with itself still gets a
            // vertex without an edge. Skipping pairs already joined keeps at most one edge per
            // pair.
            if( v0 == v1 || graph_->edge_from_vertices( { v0, v1 } ) )
            {
                return;
            }
            builder_->create_edge( v0, v1 );
        }

        bool ConflictGraph::merge( const ConflictGraph& other )
        {
            // Only edges are carried over. An isolated vertex of `other` is not copied, yet the
            // return value counts it: a graph with 3 vertices and no edges adds nothing here but
            // still returns true.
            for( index_t edge = 0; edge < other.graph_->nb_edges(); edge++ )
            {
                const auto vertices = other.graph_->edge_vertices( edge );
                add_conflict(
                    other.element( vertices[0] ), other.element( vertices[1] ) );
            }
            return other.graph_->nb_vertices() > 0;
        }

        ProblematicElements ConflictGraph::component_elements(
            absl::Span< const index_t > vertices ) const
        {
            ProblematicElements elements;
            // Within each mesh, indices keep the order of `vertices`, and a vertex listed twice is
            // pushed twice.
            for( const auto vertex : vertices )
            {
                const auto& element = this->element( vertex );
                const auto& type = element.component_id.type().get();
                if( type == SURFACE )
                {
                    elements.surfaces[element.component_id.id()].push_back(
                        element.element );
                }
                else if( type == LINE )
                {
                    elements.lines[element.component_id.id()].push_back(
                        element.element );
                }
                else if( type == CORNER )
                {
                    elements.corners[element.component_id.id()].push_back(
                        element.element );
                }
            }
            return elements;
        }
    } // namespace internal
} // namespace orvane
